#pragma once
// The command line speaks one language per run: English, or the panel's own
// Chinese texts under a Chinese locale (LC_ALL, LC_MESSAGES or LANG zh_*) or
// with --panel-messages. The core says everything in the panel's Chinese;
// the English here carries the same detail (the numbers, the sheet, the line).
#include <string>

namespace velmora::cli {

// Chooses the language from the environment, or the panel's with `panel`.
void ChooseLanguage(bool panel);
// Whether the panel's Chinese texts are shown.
bool PanelLanguage();

// A text of the core (a message, a diagnostic, a progress caption) in the
// run's language; a text the table does not know is shown as it is.
std::string Say(const std::string& panelText);
// One of the command's own words in the run's language.
std::string Words(const std::string& english, const std::string& chinese);

} // namespace velmora::cli
