// The process entry of every program on the platform; WinMain is the program's.
#include "host/host.h"
#include "user/user.h"

int main(int argc, char** argv) {
    win31::host::NameTaskAfter(argv[0]);
    return win31::user::RunTask(argc, argv);
}
