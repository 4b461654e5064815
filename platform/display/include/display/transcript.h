// display/transcript - the events of the automation interface, one JSON object a line
// (JSON Lines), each spelled by one function here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win31::display {

struct Scene;

// Written when WIN31_SCRIPT or WIN31_TRANSCRIPT is set: to the file WIN31_TRANSCRIPT names,
// else standard output; one JSON object a line, flushed.
bool TranscriptEnabled();
// A JSON string literal (with quotes) of 8-bit Windows-1252 text, written as UTF-8;
// bytes with no character in Windows-1252 become U+FFFD.
std::string JsonString(std::string_view cp1252);

// The events themselves, one function each, so that every line of the transcript is
// spelled in one place.  Text is 8-bit Windows-1252, as everywhere above.
void EmitError(std::string_view command, std::string_view reason);
void EmitCaption(std::string_view text);
void EmitMessageBox(std::string_view caption, std::string_view text, unsigned style);
void EmitHelp(std::string_view file, unsigned command, uint32_t data);
void EmitSessionEnd();
void EmitExit(int code);
// The dump: the scene's windows top first, each with its visible controls.
std::string DumpJson(const Scene& scene);
void EmitDump(const Scene& scene);

}  // namespace win31::display
