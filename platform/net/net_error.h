// Socket error codes in the numbering the system's network code expects.
//
// Every call of this layer that fails records one of these codes as the
// calling thread's last error (like the socket library the tool was written
// for), so callers that log "code=%d" or switch on a code keep working.
#ifndef PLATFORM_NET_NET_ERROR_H_
#define PLATFORM_NET_NET_ERROR_H_

#include <string_view>

namespace kronet {

// The codes this layer produces; values as the socket library defines them.
enum NetError : int {
  kNoError = 0,
  kErrInterrupted = 10004,      // a blocking call was cancelled
  kErrFault = 10014,            // a bad buffer or address argument
  kErrInvalid = 10022,          // an invalid argument or socket state
  kErrWouldBlock = 10035,       // nothing to do yet on a non-blocking call
  kErrInProgress = 10036,       // a blocking call is already running
  kErrNotSocket = 10038,        // the handle is no socket
  kErrAddressInUse = 10048,     // bind: the port is taken
  kErrNetDown = 10050,          // the network is down
  kErrNetUnreachable = 10051,   // no route to the network
  kErrConnAborted = 10053,      // the connection was aborted locally
  kErrConnReset = 10054,        // the peer reset the connection
  kErrNotConnected = 10057,     // the socket is not connected
  kErrShutdown = 10058,         // the socket was shut down for that direction
  kErrTimedOut = 10060,         // a connect or receive ran out of time
  kErrConnRefused = 10061,      // nobody listens on the port
  kErrHostUnreachable = 10065,  // no route to the host
  kErrNotInitialised = 10093,   // no successful start-up yet
  kErrHostNotFound = 11001,     // the name does not exist
  kErrTryAgain = 11002,         // temporary failure of the name service
  kErrNoRecovery = 11003,       // permanent failure of the name service
  kErrNoData = 11004,           // the name exists but has no address
};

// The calling thread's last error; 0 after a success that set it.
int LastError();
void SetLastError(int code);

// Maps an errno value to the closest code above (kErrInvalid when none fits).
int ErrorFromErrno(int err);

// The symbolic name of a code ("WSAECONNREFUSED"), for logs; a static text.
std::string_view ErrorName(int code);

}  // namespace kronet

#endif  // PLATFORM_NET_NET_ERROR_H_
