#pragma once
// The program entry: sets up the services, runs the frame window for as long
// as the program lives and shuts down. Returns the process exit status.

namespace trelvane {

// Unless a message presenter is installed already (tests), messages are
// shown as message boxes.
int runTrelvane(int argc, char **argv);

} // namespace trelvane
