// The runner's access to the host, the runtime and the components: the
// operator's actions on the real components and the state as JSON. Kept in
// one place so that the runner itself speaks only in scenario terms.
#pragma once

#include <filesystem>
#include <string>

#include "panel/json/json.h"
#include "tarvo/platform/value.h"

namespace panel::host {
class PanelHost;
}

namespace panel::scenario::access {

// The 24 panel items of the setpoint fields, each empty.
void seedRowItems(host::PanelHost& h);

// The variable store, the languages and the environment.
void defineItem(host::PanelHost& h, const std::string& name, tarvo::Value value);
void markUnknown(host::PanelHost& h, const std::string& name);
void markFailing(host::PanelHost& h, const std::string& name);
void setText(host::PanelHost& h, const std::string& key, const std::string& text);
void setPermit(host::PanelHost& h, bool permitted);
// Changes the error server's mode of a running host; false when the host
// cannot change it.
bool setErrorServerMode(host::PanelHost& h, const std::string& mode);

// Appends a row (a JSON object of column values) to the preset database,
// creating it with its table when missing.
void appendPreset(const std::filesystem::path& database, const json::Json& row);

// Host events in scenario terms.
void resizeTwips(host::PanelHost& h, double width, double height);

// Operator actions on the components.
void touch(host::PanelHost& h, int row);
void clickRowText(host::PanelHost& h, const std::string& array, int row);
void typeIntoMask(host::PanelHost& h, const std::string& text);
void finishMask(host::PanelHost& h);
void enterLimits(host::PanelHost& h, double min, double max, int level);
void blurIniEntry(host::PanelHost& h);
void pressKey(host::PanelHost& h, int key);

// The whole state object.
json::Json state(host::PanelHost& h);

}  // namespace panel::scenario::access
