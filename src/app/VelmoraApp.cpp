/*
 * Builds the document, view, point table, window panes and map panel around one user-interface
 * port, and handles the open, new and lock commands. Opening goes through the port's file dialog
 * and then the document's Open.
 */
#include "app/VelmoraApp.h"

#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/UserInterface.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"

namespace velmora {

CVelmoraApp::CVelmoraApp(UserInterface& ui)
    : ui_(ui),
      document_(std::make_unique<CVelmoraDoc>(*this)),
      view_(std::make_unique<ImageViewState>()),
      table_(std::make_unique<PointTable>(*this)),
      frame_(std::make_unique<WindowPanes>()),
      panel_(std::make_unique<CDlgMapPara>(*this)) {
    // Attached only after every owned part exists, so the view and magnifier can reach any of them
    // through the app.
    view_->Attach(*this);
    document_->magnifier.Attach(*this);
}

CVelmoraApp::~CVelmoraApp() = default;

bool CVelmoraApp::OnFileOpen() {
    const auto path = ui_.chooseOpenFile(
        {"选择打开的影像", "", "",
         "TIFF file(*.tif;*.tiff)|*.tif;*.tiff|BMP file(*.bmp)|*.bmp|JPG file(*.jpg;*.jpeg)|*.jpg;*.jpeg|All "
         "Files(*.*)|*.*||"});
    if (!path) return false;
    return OpenDocument(*path);
}

bool CVelmoraApp::OpenDocument(const std::string& path) { return document_->Open(path); }

void CVelmoraApp::OnFileNew() { document_->ClearPathAndTitle(); }

void CVelmoraApp::OnLockControlPoints() {
    // Toggling changes the lock command's checked state, so front ends are told to refresh command
    // states.
    params_.lockControlPoints = !params_.lockControlPoints;
    events_.CommandStatesChanged();
}

} // namespace velmora
