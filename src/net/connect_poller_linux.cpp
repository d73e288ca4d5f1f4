/*
 * Watches many non-blocking connects through one epoll instance, using each socket's descriptor as
 * its Id. start() reports an immediate result itself and otherwise registers the socket; wait()
 * later collects its result and closes it. An eventfd in the same epoll set lets wake() end a
 * wait.
 */
#include "net/connect_poller.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

struct ConnectPoller::State {
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::set<int> pending;
};

ConnectPoller::ConnectPoller() : state_(std::make_unique<State>()) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = state_->wakeFd;
  epoll_ctl(state_->epoll, EPOLL_CTL_ADD, state_->wakeFd, &event);
}

ConnectPoller::~ConnectPoller() {
  for (int fd : state_->pending) close(fd);
  close(state_->wakeFd);
  close(state_->epoll);
}

ConnectPoller::Started ConnectPoller::start(const std::string& ip, int port) {
  sockaddr_storage storage{};
  unsigned length = 0;
  if (auto failure = unusableTarget(ip, port, storage, length)) return {std::nullopt, *failure, true};
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {std::nullopt, connectFailure(errno, "socket")};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    close(fd);
    ConnectOutcome outcome;
    outcome.connected = true;
    return {std::nullopt, outcome};
  }
  if (errno != EINPROGRESS) {
    // Saved first, because close() may overwrite errno.
    const int code = errno;
    close(fd);
    return {std::nullopt, connectFailure(code, "connect")};
  }
  state_->pending.insert(fd);
  epoll_event event{};
  // A connecting socket turns writable once it succeeds; epoll reports errors and hang-ups without
  // being asked.
  event.events = EPOLLOUT;
  event.data.fd = fd;
  epoll_ctl(state_->epoll, EPOLL_CTL_ADD, fd, &event);
  return {static_cast<Id>(fd), {}};
}

std::vector<std::pair<ConnectPoller::Id, ConnectOutcome>> ConnectPoller::wait(int waitMs) {
  epoll_event events[256];
  // An interrupted wait returns -1, which skips the loop and yields an empty list. Endings beyond
  // 256 stay ready for the next call.
  const int ready = epoll_wait(state_->epoll, events, 256, waitMs);
  std::vector<std::pair<Id, ConnectOutcome>> ended;
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == state_->wakeFd) {
      // Reading sets the counter back to zero, so several wakes merge into one and the next wait
      // can block again.
      uint64_t count;
      (void)!read(state_->wakeFd, &count, sizeof count);
      continue;
    }
    int code = 0;
    socklen_t codeLength = sizeof code;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &codeLength);
    ConnectOutcome outcome;
    if (code == 0) {
      outcome.connected = true;
    } else {
      outcome = connectFailure(code, "connect");
      outcome.timedOut = code == ETIMEDOUT;
    }
    cancel(static_cast<Id>(fd));
    ended.emplace_back(static_cast<Id>(fd), outcome);
  }
  return ended;
}

void ConnectPoller::cancel(Id id) {
  const int fd = static_cast<int>(id);
  // An Id that is no longer pending does nothing here, which keeps its descriptor from being
  // closed twice.
  if (state_->pending.erase(fd) == 0) return;
  epoll_ctl(state_->epoll, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
}

void ConnectPoller::wake() {
  const uint64_t one = 1;
  (void)!write(state_->wakeFd, &one, sizeof one);
}
