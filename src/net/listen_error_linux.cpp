#include "net/listen_error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string loopbackListenError() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::string("listen tcp 127.0.0.1:0: socket: ") + std::strerror(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string error = "listen tcp 127.0.0.1:0: ";
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error += std::string("bind: ") + std::strerror(errno);
  } else if (listen(fd, SOMAXCONN) != 0) {
    error += std::string("listen: ") + std::strerror(errno);
  } else {
    error += "cannot open the listener";
  }
  close(fd);
  return error;
}
