#pragma once

#include <string>
#include <vector>

namespace RGSyncSim {

// The text fields both sides edit.
extern const std::vector<std::string> kEditedFields;
// The placement as the show keeps it, and the short names its commands take.
extern const std::vector<std::string> kGeometryFields;
extern const std::vector<std::string> kGeometryShortNames;
// Every field the checks compare: the edited ones, the placement, the channel.
extern const std::vector<std::string> kCheckedFields;

bool IsGeometryField(const std::string& field);
bool IsCheckedField(const std::string& field);
std::string FormatNumber(double value);

// Two values of a field are the same as the drawing and the show keep them.
bool SameValue(const std::string& field, const std::string& a, const std::string& b);
// No value: an empty text, or a coordinate or angle of 0 (the drawing
// reports none for 0).
bool Blank(const std::string& field, const std::string& value);

}  // namespace RGSyncSim
