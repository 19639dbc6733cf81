#ifndef VTS_VTSCTL_WIN32_TEXTOUTPUT_H
#define VTS_VTSCTL_WIN32_TEXTOUTPUT_H

// Where vtsctl's text goes. A device image has standard input and output only with its
// console and standard I/O components; without them the text is collected and shown in one
// message box as the program ends, and the exit code says the rest.
enum StandardStream { StandardInput = 0, StandardOutput = 1, StandardError = 2 };

bool HasStandardStream(StandardStream stream);

// To standard output or standard error where the image has it, otherwise to the collection.
void WriteText(StandardStream stream, const char* text);
void WriteWideText(StandardStream stream, const wchar_t* text);

// Shows what was collected, if anything: as an error when any of it was meant for
// standard error.
void ShowCollectedText();

#endif
