// Thread 'g': keeps the tool and the user's browser together. It opens the
// browser on the start URLs a second start hands over in "wxlaunch.dat", and
// notices when the browser has ended, so that the user can stop the tool with
// it. In driver mode the browser is not watched and nothing is asked.
#ifndef WEBTOOL_PAGEKEEP_BROWSER_WATCH_H_
#define WEBTOOL_PAGEKEEP_BROWSER_WATCH_H_

#include <string>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The thread's body.
void browser_watch_thread(ThreadHandle* handle, const std::string& argument);
void browser_watch_loop(ThreadHandle* handle);
// Takes "wxlaunch.dat" when it is there: its URL becomes the start URL, the
// file goes and the browser is launched on it. Returns whether it was there.
bool take_launch_file(ServerState* state);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_BROWSER_WATCH_H_
