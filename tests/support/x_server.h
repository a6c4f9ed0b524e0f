#pragma once
// A private X server for the tests of a program: an Xvfb on a display number the server picks
// itself (-displayfd), so that test programs run in parallel each have their own. The server
// starts on first use and stops when the program ends.
//
//   const char* display = tw_test::private_x_server();
//   if (!display) GTEST_SKIP() << tw_test::x_server_problem();
//
// private_x_server also points $DISPLAY at it. Any thread; the first call starts the server.

#include <string>

namespace tw_test {

// The display name (":N") of the program's Xvfb with a 24-bit TrueColor screen of 1024 by 768,
// or null when no Xvfb can be started (x_server_problem says why).
const char* private_x_server();
std::string x_server_problem();

// Another Xvfb with a screen of `depth` bits, with or without the compositing extension (which
// adds a 32-bit visual with opacity); stops with the program. Empty with the reason in *why when
// it cannot be started.
std::string start_x_server(int depth, bool composite, std::string* why);
// Stops a server start_x_server started (its clients lose their connections).
void stop_x_server(const std::string& display);

}  // namespace tw_test
