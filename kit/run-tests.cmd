@echo off
rem Runs the Orvo Jumpdeck test kit on this machine: as an administrator, on a disposable
rem machine only (see README.txt). Switches: /i-understand, /results <folder>, /only <text>.
setlocal
"%~dp0runner\jumpdeck-kit-runner.exe" %*
set code=%ERRORLEVEL%
if not defined ORVO_KIT_NO_PAUSE if "%SESSIONNAME%"=="Console" if /i not "%USERNAME%"=="WDAGUtilityAccount" pause
exit /b %code%
