/*
 * Keeps the last socket error of each thread, translates errno values into the layer's codes and
 * names those codes for logs. The translation only returns a code; a caller that wants it
 * remembered passes it to SetLastError.
 */
#include "platform/net/net_error.h"

#include <cerrno>

namespace kronet {

namespace {
// One copy per thread, starting at kNoError. A code set on a worker thread is invisible to the
// thread that started it.
thread_local int last_error = kNoError;
}  // namespace

int LastError() { return last_error; }

void SetLastError(int code) { last_error = code; }

// Several errno values share a code, so the original cannot be recovered from the result.
int ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kNoError;
    case EINTR:
      return kErrInterrupted;
    case EFAULT:
      return kErrFault;
    case EAGAIN:
      return kErrWouldBlock;
    // A non-blocking connect that has just begun counts as would-block, as in Winsock; EALREADY
    // below gives the in-progress code.
    case EINPROGRESS:
      return kErrWouldBlock;
    case EALREADY:
      return kErrInProgress;
    case EBADF:
    case ENOTSOCK:
      return kErrNotSocket;
    case EADDRINUSE:
      return kErrAddressInUse;
    case ENETDOWN:
      return kErrNetDown;
    case ENETUNREACH:
      return kErrNetUnreachable;
    case ECONNABORTED:
      return kErrConnAborted;
    case ECONNRESET:
    // Writing to a connection that the peer has closed is reported like a reset.
    case EPIPE:
      return kErrConnReset;
    case ENOTCONN:
      return kErrNotConnected;
    case ESHUTDOWN:
      return kErrShutdown;
    case ETIMEDOUT:
      return kErrTimedOut;
    case ECONNREFUSED:
      return kErrConnRefused;
    case EHOSTUNREACH:
      return kErrHostUnreachable;
    default:
      return kErrInvalid;
  }
}

// Also names the start-up and name-service codes, which ErrorFromErrno does not produce. The views
// refer to string literals, so they stay valid for the whole run.
std::string_view ErrorName(int code) {
  switch (code) {
    case kNoError:
      return "NO ERROR";
    case kErrInterrupted:
      return "WSAEINTR";
    case kErrFault:
      return "WSAEFAULT";
    case kErrInvalid:
      return "WSAEINVAL";
    case kErrWouldBlock:
      return "WSAEWOULDBLOCK";
    case kErrInProgress:
      return "WSAEINPROGRESS";
    case kErrNotSocket:
      return "WSAENOTSOCK";
    case kErrAddressInUse:
      return "WSAEADDRINUSE";
    case kErrNetDown:
      return "WSAENETDOWN";
    case kErrNetUnreachable:
      return "WSAENETUNREACH";
    case kErrConnAborted:
      return "WSAECONNABORTED";
    case kErrConnReset:
      return "WSAECONNRESET";
    case kErrNotConnected:
      return "WSAENOTCONN";
    case kErrShutdown:
      return "WSAESHUTDOWN";
    case kErrTimedOut:
      return "WSAETIMEDOUT";
    case kErrConnRefused:
      return "WSAECONNREFUSED";
    case kErrHostUnreachable:
      return "WSAEHOSTUNREACH";
    case kErrNotInitialised:
      return "WSANOTINITIALISED";
    case kErrHostNotFound:
      return "WSAHOST_NOT_FOUND";
    case kErrTryAgain:
      return "WSATRY_AGAIN";
    case kErrNoRecovery:
      return "WSANO_RECOVERY";
    case kErrNoData:
      return "WSANO_DATA";
    default:
      return "UNKNOWN";
  }
}

}  // namespace kronet
