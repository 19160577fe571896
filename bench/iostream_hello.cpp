// The smallest C++ program of the usual kind, for scripted_run's memory
// yardstick: what any program that links the C++ library costs to run.

#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
