// Service control of fwbridge through the Service Control Manager.
#include <windows.h>
#include <winsvc.h>

#include "common/scoped-handle.h"
#include "keywatch/fwbridge-service.h"

namespace {

constexpr DWORD kServiceAccess = SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL;

// Members are destroyed service first, then manager.
struct OpenedService {
  orvo::ScopedServiceHandle manager;
  orvo::ScopedServiceHandle service;
};

bool OpenFwbridge(OpenedService& opened) {
  opened.manager.reset(::OpenSCManagerW(nullptr, nullptr, GENERIC_READ));
  if (!opened.manager) return false;
  opened.service.reset(::OpenServiceW(opened.manager.get(), L"fwbridge", kServiceAccess));
  return static_cast<bool>(opened.service);
}

void CloseInOrder(OpenedService& opened) {
  opened.service.reset();
  opened.manager.reset();
}

bool IsRunning(SC_HANDLE service, SERVICE_STATUS& status) {
  return ::QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
}

}  // namespace

ServiceProbe ProbeFwbridge() {
  OpenedService opened;
  if (!OpenFwbridge(opened)) return ServiceProbe::Unreachable;
  SERVICE_STATUS status = {};
  const bool running = IsRunning(opened.service.get(), status);
  CloseInOrder(opened);
  return running ? ServiceProbe::Running : ServiceProbe::NotRunning;
}

namespace {

bool QueryProcess(SC_HANDLE service, SERVICE_STATUS_PROCESS& process) {
  DWORD needed = 0;
  return ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process), sizeof(process),
                                &needed) != 0;
}

}  // namespace

std::optional<std::uint32_t> FwbridgeProcess() {
  OpenedService opened;
  if (!OpenFwbridge(opened)) return std::nullopt;
  SERVICE_STATUS_PROCESS process = {};
  std::optional<std::uint32_t> id;
  if (QueryProcess(opened.service.get(), process)) {
    if (process.dwCurrentState == SERVICE_RUNNING) id = process.dwProcessId;
  } else {
    SERVICE_STATUS status = {};
    if (IsRunning(opened.service.get(), status)) id = 0;
  }
  CloseInOrder(opened);
  return id;
}

FwbridgeDelivery DeliverFwbridgeCode(std::uint32_t code) {
  FwbridgeDelivery delivery;
  OpenedService opened;
  if (!OpenFwbridge(opened)) return delivery;
  // The extended query also names the service's process: a late answer can come only from the
  // process that was sent the code.
  SERVICE_STATUS_PROCESS process = {};
  if (QueryProcess(opened.service.get(), process)) {
    delivery.delivered = process.dwCurrentState == SERVICE_RUNNING;
    delivery.process = process.dwProcessId;
  } else {
    SERVICE_STATUS status = {};
    delivery.delivered = IsRunning(opened.service.get(), status);
  }
  // Rule: a running service that was sent the code counts as delivered even when
  // ControlService reports failure. Nothing promises what the handler returns, and a handler
  // that reports an error may still write its answer; the answer wait is bounded anyway.
  if (delivery.delivered) {
    SERVICE_STATUS status = {};
    ::ControlService(opened.service.get(), code, &status);
  }
  CloseInOrder(opened);
  return delivery;
}
