// Writes numeric/gauss_legendre_table.h's arrays: the upper halves of the
// Gauss-Legendre rules of the accurate engine's whole-interval orders, as
// num_gauss_legendre_computed gives them (hex floats).
//
//   g++ -O2 -std=c++20 -I. tools/gauss_legendre_table.cpp build/default/libzobekrun_numeric.a \
//       build/default/libzobekrun_platform.a -o /tmp/gl_table && /tmp/gl_table
//
// (the header's own lines above the arrays are kept by hand).
#include <cstdio>
#include <vector>
#include "numeric/gauss_legendre.h"
using namespace zbk;
int main() {
  const int orders[] = {8, 10, 14, 16, 18, 20, 22, 24, 26, 28, 30, 34, 38, 42, 46, 52, 58, 64, 72, 80, 90, 100, 112, 126, 140, 160};
  int offset = 0;
  std::vector<int> offs;
  std::printf("constexpr double GL_TABLE_NODES[] = {\n");
  for (int n : orders) {
    std::vector<double> x(n), w(n);
    num_gauss_legendre_computed(n, x.data(), w.data());
    std::printf("    // n = %d\n", n);
    for (int i = 0; i < (n + 1) / 2; ++i) std::printf("    %a,\n", x[i]);
    offs.push_back(offset);
    offset += (n + 1) / 2;
  }
  std::printf("};\nconstexpr double GL_TABLE_WEIGHTS[] = {\n");
  for (int n : orders) {
    std::vector<double> x(n), w(n);
    num_gauss_legendre_computed(n, x.data(), w.data());
    std::printf("    // n = %d\n", n);
    for (int i = 0; i < (n + 1) / 2; ++i) std::printf("    %a,\n", w[i]);
  }
  std::printf("};\nconstexpr gl_table_entry GL_TABLE[] = {\n");
  int k = 0;
  for (int n : orders) std::printf("    {%d, %d},\n", n, offs[k++]);
  std::printf("};\n");
}
