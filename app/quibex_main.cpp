// The interactive benchmark. It reads no command-line argument.
#include "app/program.h"
#include "platform/linux_platform.h"

int main() {
  quibex::LinuxPlatform platform;
  quibex::InstallPlatform(&platform);
  return quibex::RunQuibex();
}
