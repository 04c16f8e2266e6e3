// The controls of labels, pictures, the operating point graph and the panels
// of the special instruments (web page, web cam, ping monitor).
#pragma once
#include <QWidget>
#include <string>

class Gadget;
class QImage;
class InstrumentWidget;

// The controls of the label, picture, operating point, web page, web cam
// and ping monitor families.
InstrumentWidget* MakeLabelControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakePictureControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeOpPointControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeWebPageControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeWebCamControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakePingerControl(Gadget& gadget, QWidget* parent);
// The values under a point of an operating point graph's control; false for
// another control or before its picture is loaded.
bool OpPointValueUnder(QWidget* control, const QPointF& point, const Gadget& gadget, double& x, double& y);
// Whether the program was built with a browser engine for web pages; tests
// switch it off to see the fallback (address and link).
bool WebEngineBuilt();
void SetWebEngineUsed(bool used);
// A web page instrument's browser widget (engine view, text view or link),
// and the wrapper page it loaded last; none for another control.
QWidget* WebPageBrowser(QWidget* control);
std::string WebPageWrapper(QWidget* control);
// A web cam instrument's "Video Src": connects the camera of its video index
// (when it has one) and gives the index in use.
int ConnectWebCam(Gadget& gadget);
// Hands a web cam control one preview picture, as its capture session does
// (a test source where the machine has no camera); false for another control.
bool ShowWebCamFrame(QWidget* control, const QImage& image);
// Whether a web cam control has a camera connected.
bool WebCamLive(QWidget* control);
// A TransLabel that is not transparent: its background becomes the mean of
// ten page samples around it (five above, five below).
void UpdateSampledBackground(InstrumentWidget& control, const Gadget& gadget);
