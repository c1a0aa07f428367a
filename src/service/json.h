#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fixture_payload.h"

namespace RGSync {

// Request bodies are written as text fragments; response members are read by
// key straight from the response text. There is no JSON value tree.

// The text with JSON escapes applied, without surrounding quotes.
std::string EscapeJsonString(std::string_view text);
// Appends EscapeJsonString(text) to `out` without an intermediate string.
void AppendEscapedJsonString(std::string& out, std::string_view text);

// Appends the map as a JSON object whose values are all strings.
void WriteJsonStringMap(std::string& out, const StringMap& map);

// Lookups: the value of the text's own member "key". The text is one object
// (white space around it aside) and only its top-level members count, in any
// order, the first with the key winning: a member of a nested object, or a
// string value that reads like the key, never stands in for it. The members
// are read up to the first one that is malformed or cut off; a key that does
// not come before it is absent. Keys are compared as written, escapes
// undecoded. None of them throws; a value that cannot be read is absent.
// Every lookup takes time linear in the text, whatever the text holds.
//
// Every string they return (FindJsonString, the elements of
// FindJsonStringArray, the keys and string values of FindJsonStringMap) has
// its JSON escapes decoded into UTF-8: \" \\ \/ \b \f \n \r \t and \uXXXX,
// surrogate pairs included (\u0000 gives a NUL byte). Escapes that are not
// valid JSON lose nothing of the value:
// - a lone surrogate (a high one not followed by a low one, or a low one on
//   its own) becomes U+FFFD;
// - \u not followed by four hex digits stays as the two characters \u, and
//   what follows is read as ordinary text;
// - a backslash before any other byte stays, together with that byte;
// - a backslash that ends a cut-off string stays.
// Raw (unquoted) values of FindJsonStringMap are their text (a number, true,
// null), not decoded. FindJsonStringMap reads the object's own members only:
// a member whose value is an object or an array is left out.
// FindJsonObjectArray gives the array's object elements and skips the others
// whole; a malformed or cut-off element ends the array.
//
// Every returned string, raw map values included, is valid UTF-8: bytes that
// are not (a stray continuation byte, C0, C1, F5 to FF, an overlong form, a
// surrogate encoded in UTF-8, a value above U+10FFFF, a sequence cut short)
// become U+FFFD, one for each maximal ill-formed part, as in the Unicode
// standard's recommended practice. A decoded string can therefore be up to
// three times as long as its text.
bool FindJsonBool(std::string_view text, std::string_view key);
std::optional<int32_t> FindJsonInt(std::string_view text, std::string_view key);
std::optional<std::string> FindJsonString(std::string_view text, std::string_view key);
std::vector<std::string> FindJsonStringArray(std::string_view text, std::string_view key);
std::optional<std::string> FindJsonObject(std::string_view text, std::string_view key);
std::vector<std::string> FindJsonObjectArray(std::string_view text, std::string_view key);
StringMap FindJsonStringMap(std::string_view text, std::string_view key);

// Bounded forms for values taken from a peer: the array's first
// `max_elements` non-empty strings; the map's first `max_entries` distinct
// keys (a later member for a key already kept still replaces its value).
// The array is read no further once it is full.
std::vector<std::string> FindJsonStringArrayUpTo(std::string_view text, std::string_view key,
                                                 size_t max_elements);
StringMap FindJsonStringMapUpTo(std::string_view text, std::string_view key, size_t max_entries);

// Calls `visit` with the text of each object of the array, as
// FindJsonObjectArray finds them, until it returns false.
void VisitJsonObjectArray(std::string_view text, std::string_view key,
                          const std::function<bool(std::string_view element)>& visit);

// Whether the text is one object, whole: "{", its members (a quoted key, a
// colon and a value, separated by commas) and its "}" last, white space
// around them aside. Nested objects and arrays must close, strings too; bare
// values (numbers, true, null) are not checked further. Tells an answer cut
// short, or followed by more, from one that is complete.
bool IsWholeJsonObject(std::string_view text);

// Removes space, tab, LF, VT, FF and CR from both ends.
std::string TrimWhitespace(std::string_view text);

}  // namespace RGSync
