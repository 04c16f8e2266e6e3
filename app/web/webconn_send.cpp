// Sending an answer as the socket takes it, and the small tests of a connection's bytes.
#include "app/web/webconn_parts.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace webconn {

// Sends what the socket takes now, never waiting.
SendResult SendSome(int fd, Outgoing& o) {
  for (;;) {
    const size_t bodySize = o.body ? o.body->size() : 0;
    ssize_t n;
    if (o.at < o.head.size() + bodySize) {
      iovec parts[2];
      size_t count = 0;
      if (o.at < o.head.size()) parts[count++] = {o.head.data() + o.at, o.head.size() - o.at};
      const size_t bodyAt = o.at > o.head.size() ? o.at - o.head.size() : 0;
      if (bodyAt < bodySize) parts[count++] = {const_cast<char*>(o.body->data()) + bodyAt, bodySize - bodyAt};
      msghdr msg{};
      msg.msg_iov = parts;
      msg.msg_iovlen = count;
      n = sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL | (o.pieces.empty() ? 0 : MSG_MORE));
      if (n > 0) o.at += static_cast<size_t>(n);
    } else if (o.piece < o.pieces.size()) {
      const BodyPiece& p = o.pieces[o.piece];
      const bool more = o.piece + 1 < o.pieces.size();
      if (o.pieceAt < p.text.size()) {
        n = send(fd, p.text.data() + o.pieceAt, p.text.size() - o.pieceAt,
                 MSG_DONTWAIT | MSG_NOSIGNAL | (p.count > 0 || more ? MSG_MORE : 0));
      } else if (o.pieceAt < p.text.size() + p.count && o.fd) {
        off_t from = static_cast<off_t>(p.from + (o.pieceAt - p.text.size()));
        const size_t left = p.text.size() + p.count - o.pieceAt;
        n = sendfile(fd, *o.fd, &from, std::min<size_t>(left, size_t{1} << 20));
        if (n == 0) return kSentFailed;  // the file is shorter now than its answer said
      } else {
        ++o.piece;
        o.pieceAt = 0;
        continue;
      }
      if (n > 0) o.pieceAt += static_cast<size_t>(n);
    } else {
      return kSentAll;
    }
    if (n > 0) o.sent += static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSentPart;
    if (n <= 0) return kSentFailed;
  }
}

// The status of the answer that begins the bytes; 0 when there is none.
int StatusOf(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 5, "HTTP/") != 0) return 0;
  return std::atoi(bytes.c_str() + 9);
}

// An unread body would be taken for the next request: such a connection is
// closed after its answer.
bool HasBody(const std::string& buf) {
  const size_t end = std::min(HeadEnd(buf), buf.size());
  return HeadNames(buf, end, "content-length") || HeadNames(buf, end, "transfer-encoding");
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

}  // namespace webconn
