/*
 * Checks that the queue of cancelled ids stays bounded, both in how many ids it holds and in how
 * long an id may be.
 */
#include "cancelados.h"

#include <gtest/gtest.h>

TEST(ColaCancelados, KeepsOnlyTheLast64Ids) {
  ColaCancelados cola;
  // 65 ids for 64 places: pregunta-1, the oldest, is dropped.
  for (int i = 1; i <= 65; ++i) cola.agregar("pregunta-" + std::to_string(i));
  auto ids = cola.copia();
  ASSERT_EQ(ids.size(), 64u);
  EXPECT_EQ(ids.front(), "pregunta-2");
  EXPECT_EQ(ids.back(), "pregunta-65");
  EXPECT_FALSE(cola.contiene("pregunta-1"));
  EXPECT_TRUE(cola.contiene("pregunta-65"));
}

TEST(ColaCancelados, IgnoresEmptyAndOverlongIds) {
  ColaCancelados cola;
  cola.agregar("");
  cola.agregar(std::string(81, 'x'));
  EXPECT_TRUE(cola.copia().empty());
  cola.agregar(std::string(80, 'x'));
  EXPECT_TRUE(cola.contiene(std::string(80, 'x')));
}
