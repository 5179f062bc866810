/*
 * Decides what happens to the process that launched this one: it is given time to leave, then
 * asked to quit, then killed, and the outcome goes back to the caller as a Desenlace. hacer runs
 * the sequence: the hand-over first, then renglon turns its outcome into text, and anotar writes
 * that text only when there is a line and a folder. Process access goes through Sistema, while the
 * report file is written directly.
 */
#include "una_sola_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace una_sola_app {

Desenlace cerrar_la_que_me_abrio(Sistema& sistema, Milisegundos espera, Milisegundos gracia,
                                 Milisegundos paso) {
  const pid_t padre = sistema.padre();
  // Ids below 2 are ruled out before sigue is asked: 0 stands for no visible parent and 1 is init.
  if (padre < 2 || padre == sistema.propio() || !sistema.sigue(padre)) return {Tipo::nada, padre};

  // The check comes before the limit, so even a zero wait looks once. With 10000 ms and steps of
  // 250 there are 40 sleeps and 41 checks. paso must be positive, or the count never reaches the
  // limit.
  for (Milisegundos esperado{0};; esperado += paso) {
    if (!sistema.sigue(padre)) return {Tipo::se_fue, padre};
    if (esperado >= espera) break;
    sistema.dormir(paso);
  }

  sistema.pedir_cierre(padre);
  for (Milisegundos esperado{0};; esperado += paso) {
    if (!sistema.sigue(padre)) return {Tipo::cerro_al_pedir, padre};
    // Killing comes only after a check at the end of the grace time still found the copy.
    if (esperado >= gracia) return {sistema.matar(padre) ? Tipo::matada : Tipo::no_se_pudo, padre};
    sistema.dormir(paso);
  }
}

std::optional<std::string> renglon(std::uint64_t segundos, pid_t propio,
                                   const std::optional<Desenlace>& desenlace) {
  if (!desenlace) return std::nullopt;
  const std::string padre = std::to_string(desenlace->padre);
  std::string mensaje;
  switch (desenlace->tipo) {
    case Tipo::cerro_al_pedir:
      mensaje = padre + " no terminaba de cerrarse y se cerró al pedirle salir";
      break;
    case Tipo::matada:
      mensaje = padre + " no terminaba de cerrarse, no contestó y se cerró igual";
      break;
    case Tipo::no_se_pudo:
      mensaje = padre + " no terminaba de cerrarse, no contestó y no se pudo cerrar";
      break;
    case Tipo::se_fue:
    case Tipo::nada:
      return std::nullopt;
  }
  return std::to_string(segundos) + ": la " + std::to_string(propio) +
         ", lanzada al actualizar por la copia anterior: " + mensaje + "\n";
}

void anotar(const std::filesystem::path& carpeta, const std::string& renglon) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return;
  const std::filesystem::path ruta = carpeta / kArchivo;
  struct stat st {};
  // The size is taken before writing, so the file may pass the limit by one line until the next
  // call empties it.
  const bool grande =
      ::stat(ruta.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kTopeArchivo;
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (grande ? O_TRUNC : O_APPEND), 0666);
  if (fd < 0) return;
  const char* datos = renglon.data();
  std::size_t quedan = renglon.size();
  while (quedan > 0) {
    // A write may take only part of the line, so the loop goes on from the first unwritten byte.
    const ssize_t n = ::write(fd, datos, quedan);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    datos += n;
    quedan -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

Desenlace hacer(Sistema& sistema, const std::optional<std::filesystem::path>& carpeta,
                const Tiempos& tiempos) {
  const Desenlace desenlace = cerrar_la_que_me_abrio(sistema, tiempos.espera, tiempos.gracia, tiempos.paso);
  const auto desde_epoca = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 counts as 0, since a negative value would become a huge unsigned
  // number.
  const auto segundos =
      desde_epoca.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(desde_epoca).count();
  const auto linea = renglon(static_cast<std::uint64_t>(segundos), sistema.propio(), desenlace);
  if (carpeta && linea) anotar(*carpeta, *linea);
  return desenlace;
}

}  // namespace una_sola_app
