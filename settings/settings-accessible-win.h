// Accessible names the platform's own proxies do not give: a combo box or list view named by
// its label (the proxies name a combo box by its selection, and Wine's a list view by nothing),
// and a list view's rows read whole ("8553, Bezel button, Home, starts ..."). The control
// answers WM_GETOBJECT with the platform's standard object, wrapped to answer these names;
// everything else is the standard object's. The thread must have COM initialised.
#pragma once

#include <windows.h>

#include <string>

namespace orvo::settings {

// `label` as the control's name; its '&' access-key marker is dropped. With `rowPattern`
// (a list view's), each row is a list item named by the pattern with %1.. filled in from
// the row's columns. Lasts as long as the control.
void GiveAccessibleName(HWND control, const std::wstring& label, const std::wstring& rowPattern = {});

// The label as a screen reader says it: without the access-key marker.
std::wstring WithoutAccessKey(const std::wstring& label);

}  // namespace orvo::settings
