#pragma once
// The C++ journeys' way to WebKitWebDriver: one HTTP/1.1 request at a time on 127.0.0.1, and a
// free loopback port to start the driver on. (The Python journeys use webdriver.py beside this.)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace e2e {

// One request to the driver; the answer's body as JSON (null when there was no answer).
inline nlohmann::json http(int puerto, const std::string& metodo, const std::string& ruta,
                           const std::string& cuerpo = "") {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    close(s);
    return nullptr;
  }
  const std::string pedido = metodo + " " + ruta +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
  // A driver that hung up early gives an empty answer, not a SIGPIPE.
  for (std::size_t hecho = 0; hecho < pedido.size();) {
    const ssize_t n = send(s, pedido.data() + hecho, pedido.size() - hecho, MSG_NOSIGNAL);
    if (n <= 0) break;
    hecho += static_cast<std::size_t>(n);
  }
  std::string respuesta;
  char buf[8192];
  for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;) respuesta.append(buf, static_cast<std::size_t>(n));
  close(s);
  const auto fin = respuesta.find("\r\n\r\n");
  if (fin == std::string::npos) return nullptr;
  return nlohmann::json::parse(respuesta.substr(fin + 4), nullptr, false);
}

// A loopback port that was free a moment ago.
inline int puerto_libre() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  socklen_t largo = sizeof dir;
  getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo);
  close(s);
  return ntohs(dir.sin_port);
}

}  // namespace e2e
