#include "decoder/driver.h"

int main(int argc, char** argv) { msgdecode::run_msgdecode(argc, argv); }
