// The process entry of every program on the platform; WinMain is the program's.
#include "user/user.h"

int main(int argc, char** argv) { return win31::user::RunTask(argc, argv); }
