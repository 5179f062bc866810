/*
 * Turns a result into tagged text; a default success gives "ok:null".
 */
#include "resultado.h"

std::string describir(const Resultado& r) {
  return r.es_ok() ? "ok:" + r.valor().dump() : "falla:" + r.error();
}
