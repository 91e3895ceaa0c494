#pragma once
// The command table: the system's numeric command ids with their menu texts
// and status prompts, and one update rule (enabled / checked) per command.
// Menus, tool bars and accelerators of the window layer are built from it.
#include "app/LongJob.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CVelmoraApp;

enum CommandId {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT = 57607,
    ID_FILE_MRU = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_PANEL = 32771,
    ID_VIEW_TABLE = 32772,
    ID_SHOW_RECTIFIED = 32773,
    ID_SHOW_SCAN = 32774,
    ID_MODE_PAN = 32780,
    ID_MAGNIFIER = 32782,
    ID_MODE_PICK = 32783,
    ID_MODE_QUERY = 32784,
    ID_LOCK_POINTS = 32785,
    ID_REPORT = 32786,
    ID_ROTATE_CW = 32788,
    ID_ROTATE_CCW = 32789,
    ID_ROTATE_180 = 32790,
    ID_INVERT = 32791,
    ID_GLOBAL_VIEW = 32792,
    ID_MODE_ADD = 32793,
    ID_MODE_DELETE = 32794,
    ID_ADJUST_ROW = 32795,
    ID_ADJUST_COLUMN = 32796,
    ID_CROP_RECTIFIED = 32800,
    ID_RECTIFY_PARAMS = 32801,
    ID_SAMPLE_MODE = 32802,
    ID_CHECK_BINARY = 32803,
    ID_SWAP_BINARY = 32804,
    ID_DELETE_LAST_SAMPLE = 32805,
    ID_DELETE_ALL_SAMPLES = 32806,
    ID_SHOW_BINARY = 32812,
    ID_INDEX_DIALOG = 32814,
    ID_INDEX_SCAN = 32815,
    ID_SYSTEM_PARAMS = 32816,
    ID_GREY_SCAN = 32817,
    // Added to the system's set: undo and redo of point edits, and stepping
    // to the next point the extraction doubts.
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_NEXT_DOUBTFUL = 32830,
};

struct CommandInfo {
    int id;
    const char* text;    // menu text (may be empty for tool-bar-only commands)
    const char* prompt;  // status prompt, '\n', tool tip (may be empty)
};

// Every command with its text and prompt, in menu order.
const std::vector<CommandInfo>& CommandTable();
const CommandInfo* FindCommand(int id);

struct CommandState {
    bool enabled = false;
    bool checked = false;
};

// The update rule of a command in the application's current state.
CommandState GetCommandState(CVelmoraApp& app, int id);

// Runs a command of the core when its update rule enables it. False for an
// id the core leaves to the window (print, exit, about, recent files, bars)
// or does not know; true when it was handled (or disabled).
bool RunCommand(CVelmoraApp& app, int id);

// A command whose work is measured on the scan (the row and column re-fit),
// prepared to run off the window's thread; nothing when disabled or stopped
// by a check. RunCommand runs the same work in place.
std::optional<LongJob> PrepareLongCommand(CVelmoraApp& app, int id);

} // namespace velmora
