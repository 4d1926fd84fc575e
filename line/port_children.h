#pragma once

// --ports: the tool started once per port, each child with the same items
// and -p<port>, all at once; their lines passed on after "[<port>] ", then
// one summary line per port in the order given. The exit status is 0 when
// every child ended with 0, else the largest result. A stop signal reaches
// every child, and this run then ends by it, after the summary.

int run_port_children(int argc, char** argv);
