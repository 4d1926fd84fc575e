// The port layer's choice of backend: a name "rfc2217://..." is a port on
// another host, any other a serial device here.

#include "port/port_backend.h"

#include <cctype>

bool port_name_is_network(const char* name)
{
    static const char kScheme[] = "rfc2217://";
    for (std::size_t i = 0; i + 1 < sizeof kScheme; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kScheme[i])
            return false;
    return true;
}

PortHandle port_open(const char* name, PortFailure& failure)
{
    catch_stop_signals();
    return port_name_is_network(name) ? network_port_open(name, failure) : local_port_open(name, failure);
}

bool port_set_line(PortHandle port, std::uint32_t baud, LineFailure* failure)
{
    LineFailure why;
    bool set = false;
    if (network_port_owns(port)) {
        set = network_port_set_line(port, baud, why);
    } else {
        set = local_port_set_line(port, baud);
        if (!set)
            why.fault = LineFault::refused;   // a driver refuses the rate and nothing else
    }
    if (failure != nullptr)
        *failure = why;
    return set;
}

bool port_set_timeouts(PortHandle port, const PortTimeouts& timeouts)
{
    return network_port_owns(port) ? network_port_set_timeouts(port, timeouts)
                                   : local_port_set_timeouts(port, timeouts);
}

bool port_set_lines(PortHandle port, ControlLines lines)
{
    return network_port_owns(port) ? network_port_set_lines(port, lines) : local_port_set_lines(port, lines);
}

bool port_discard_input(PortHandle port)
{
    return network_port_owns(port) ? network_port_discard_input(port) : local_port_discard_input(port);
}

bool port_discard_received(PortHandle port)
{
    return network_port_owns(port) ? network_port_discard_received(port) : local_port_discard_input(port);
}

std::size_t port_send(PortHandle port, const std::uint8_t* data, std::size_t size)
{
    return network_port_owns(port) ? network_port_send(port, data, size) : local_port_send(port, data, size);
}

std::size_t port_receive(PortHandle port, std::uint8_t* data, std::size_t size)
{
    return network_port_owns(port) ? network_port_receive(port, data, size)
                                   : local_port_receive(port, data, size);
}
