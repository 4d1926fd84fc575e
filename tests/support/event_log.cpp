#include "tests/support/event_log.h"

#include <sstream>

#include "tests/support/scratch_dir.h"

std::vector<std::string> read_events(const std::filesystem::path& log)
{
    std::vector<std::string> events;
    std::istringstream lines(file_text(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 2 || line.front() != '{' || line.back() != '}')
            continue;
        std::istringstream fields(line.substr(1, line.size() - 2));
        std::string event;
        for (std::string field; std::getline(fields, field, ',');) {
            const std::size_t colon = field.find(':');
            if (colon == std::string::npos || field.compare(0, colon, "\"t\"") == 0)
                continue;
            std::string value = field.substr(colon + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            event += (event.empty() ? "" : " ") + value;
        }
        events.push_back(event);
    }
    return events;
}
