#pragma once
// Hand edits survive a crash: after every edit of the control points the set
// and the panel's sheet description go to an autosave file beside the scan
// (or, where the scan's folder cannot be written, in the user's state
// folder). Opening the scan again finds it; an explicit save or a discard
// removes it. The file is written atomically and read back exactly.
#include "app/PanelValues.h"
#include "points/ControlPointSet.h"

#include <optional>
#include <string>

namespace velmora {

class CVelmoraApp;

struct AutosaveContent {
    std::string scanPath;
    std::string savedPointsPath;  // the point file last saved or loaded; empty for none
    bool editingCorners = true;   // the table showed the corners
    PanelValues panel;            // the panel's sheet description and corner units
    ControlPointSet points;
};

// The text of an autosave file, and back; nullopt for a file that is not
// one or was cut short.
std::string EncodeAutosave(const AutosaveContent& content);
std::optional<AutosaveContent> DecodeAutosave(const std::string& text);

class PointsAutosave {
public:
    // The user's state folder, for scans in folders that cannot be written;
    // empty means the scan's folder only.
    void SetStateFolder(const std::string& folder) { stateFolder_ = folder; }
    const std::string& StateFolder() const { return stateFolder_; }

    // Where the autosave of a scan goes: beside it, and in the state folder.
    static std::string BesidePath(const std::string& scanPath);
    std::string StatePath(const std::string& scanPath) const;

    // Writes the content; false when neither place could take it.
    bool Write(const AutosaveContent& content) const;
    // The autosave of a scan that is newer than the point file it last went
    // to (an edit since); nullopt when there is none or it is stale.
    std::optional<AutosaveContent> Find(const std::string& scanPath) const;
    // Removes the autosave of a scan from both places.
    void Remove(const std::string& scanPath) const;

private:
    std::string stateFolder_;
};

// The document's edits as they stand now: written when the points are
// modified, removed when they are not (saved, or undone back to the saved set).
void AutosaveDocument(CVelmoraApp& app);
// Drops the current scan's autosave (the user discarded the edits).
void DiscardAutosave(CVelmoraApp& app);
// Takes an autosave back into the document: the panel's sheet description,
// the control points (as one undoable edit) and the table's view of them.
void RestoreAutosave(CVelmoraApp& app, const AutosaveContent& content);

} // namespace velmora
