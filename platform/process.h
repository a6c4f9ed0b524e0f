#pragma once
// Starting programs: a command text split into an argument vector (no shell reads it) and a
// program started on its own, without waiting for it. GUI thread (or any thread but the audio
// thread: starting a program creates a process and waits for the system to start it).

#include <string>
#include <string_view>
#include <vector>

namespace process {

// Splits a command text into arguments: blanks (spaces and tabs) separate them; a pair of double
// quotes groups what lies between them, blanks included, into the argument it is part of (the
// quotes themselves are dropped; "" alone is an empty argument; a quote left open runs to the
// end of the text). Nothing else is special: no variables, no globbing, no escapes, no
// redirection, so a backslash is an ordinary character. An empty or blank text gives no
// arguments.
std::vector<std::string> split_command_line(std::string_view text);

// Starts the program args[0] (searched in PATH when it holds no "/") with the arguments, the
// process's environment, `folder` as working folder, no open files but standard input, output
// and error, and default signal handling. The program runs on its own: it is not a child of
// this process, and nobody waits for it. False with the reason in `error` when it could not be
// started (no arguments, a program that is not there or cannot run, a folder that is not there).
bool start_detached(const std::vector<std::string>& args, const std::string& folder,
                    std::string& error);

}  // namespace process
