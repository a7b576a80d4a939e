/*
 * Sets up the viewer's connection: a context for the service URL, authenticated through
 * GrantService when a login is given, then commands, the window's ending draw callback and view 0.
 * When view 0 fails to connect, the draw callback, commands and context are undone and the error
 * is returned. Only once it connects are the device, resize, view mode and main viewpoint
 * callbacks added and the settings sent.
 */
#include <string>

#include "KRO3DStreamingViewer.h"
#include "KROGraphicWindow.h"
#include "VOZ/Commands.h"
#include "Vorn/Context.h"

// Its empty login makes SetConnectionParameters build an unauthenticated context.
const KRO3DStreamingViewer::AuthParams KRO3DStreamingViewer::kNoAuthentification{
    kEmptyString, kEmptyString, kEmptyString};

HRESULT KRO3DStreamingViewer::SetConnectionParameters(const KROUnicodeString& serviceURL,
                                                      const NodeParams& node,
                                                      const AuthParams& credentials) {
  // Drops every view, callback, commands and context left from an earlier connection.
  Clean();
  if (credentials.login.IsEmpty()) {
    _Context = std::make_unique<Vorn::Context>(serviceURL.ToStdString(), false);
  } else {
    _Context = std::make_unique<Vorn::Context>(
        serviceURL.ToStdString(), true,
        [this, credentials](const Vorn::Granting& granting, std::string& serviceName,
                            std::string& ticket) {
          return GrantService(credentials, granting, serviceName, ticket);
        });
  }
  _Commands = std::make_unique<VOZ::Commands>(*_Context, "");

  KROGraphicWindow* window = GetWindow();
  if (!window) return E_UNEXPECTED;
  _EndingDrawCallbackId = static_cast<int>(AddCallback(
      window, KROGraphicWindow::GRAPHICWINDOW_ENDING_DRAW(), &KRO3DStreamingViewer::_OnSwap, 0));

  if (const HRESULT connected = ConnectView(0, node); FAILED(connected)) {
    RemoveCallback(window, static_cast<KROCallbackId>(_EndingDrawCallbackId));
    _EndingDrawCallbackId = 0;
    _Commands.reset();
    _Context.reset();
    return connected;
  }

  _DeviceActionCallbackId = static_cast<int>(AddCallback(
      window, KROGraphicWindow::DEVICE_ACTION(), &KRO3DStreamingViewer::_SendDeviceEventCB, 0));
  _ResizeCallbackId = static_cast<int>(AddCallback(window, KROGraphicWindow::GRAPHICWINDOW_RESIZE(),
                                                   &KRO3DStreamingViewer::_OnResize, 0));
  _ViewModeChangedCallbackId = static_cast<int>(AddCallback(
      GetVizViewer(), VIEWER_VIEWMODE_CHANGED(), &KRO3DStreamingViewer::_OnSettingModified, 0));
  _MainViewpointCallbackId = static_cast<int>(AddCallback(
      this, VIEWER_MAINVIEWPOINT_CHANGED(), &KRO3DStreamingViewer::_OnMultiviewModified, 0));
  _SendSettings();
  return S_OK;
}
