#pragma once
// The application without a toolkit: owns the system parameters and the
// single document with its views and panels, and handles the
// application-level commands. The Qt windows and velmora-cli drive it.
#include "app/AppEvents.h"
#include "app/PointsAutosave.h"
#include "app/RecentFiles.h"
#include "app/SystemParameters.h"

#include <memory>
#include <string>

namespace velmora {

class UserInterface;
class CVelmoraDoc;
class ImageViewState;
class PointTable;
class WindowPanes;
class CDlgMapPara;

class CVelmoraApp {
public:
    explicit CVelmoraApp(UserInterface& ui);
    ~CVelmoraApp();
    CVelmoraApp(const CVelmoraApp&) = delete;
    CVelmoraApp& operator=(const CVelmoraApp&) = delete;

    SystemParameters& Params() { return params_; }
    const SystemParameters& Params() const { return params_; }
    UserInterface& UI() { return ui_; }
    // The channel the views subscribe to.
    AppEvents& Events() { return events_; }

    CVelmoraDoc* GetCurrentDocument() { return document_.get(); }
    ImageViewState* GetImageView() { return view_.get(); }
    PointTable* GetPointTableView() { return table_.get(); }
    WindowPanes* GetMainFrame() { return frame_.get(); }
    CDlgMapPara* GetMapPanel() { return panel_.get(); }
    RecentFiles& Recent() { return recent_; }
    PointsAutosave& Autosave() { return autosave_; }

    // 57601: file-open dialog, then OpenDocument. False on cancel or failure.
    bool OnFileOpen();
    // The framework's open-document operation (command line, recent files, open).
    bool OpenDocument(const std::string& path);
    // 57600: clears only the document's path and title.
    void OnFileNew();
    // 32785: toggles the lock on control-point image coordinates.
    void OnLockControlPoints();
    bool IsLockChecked() const { return params_.lockControlPoints; }

private:
    UserInterface& ui_;
    AppEvents events_;
    SystemParameters params_;
    RecentFiles recent_;
    PointsAutosave autosave_;
    std::unique_ptr<CVelmoraDoc> document_;
    std::unique_ptr<ImageViewState> view_;
    std::unique_ptr<PointTable> table_;
    std::unique_ptr<WindowPanes> frame_;
    std::unique_ptr<CDlgMapPara> panel_;
};

} // namespace velmora
