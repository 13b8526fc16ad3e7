// fake-logind: plays logind on the system bus that DBUS_SYSTEM_BUS_ADDRESS names, for tests. It opens two
// connections (0 and 1), prints "ready", then reads one command a line from stdin and prints "ok" (or
// "error: ...") after each:
//   own C | release C                     take or give up org.freedesktop.login1 on connection C
//   emit C true|false [PATH [INTERFACE]]  PrepareForSleep(b), by default on logind's path and interface
//   emit-string C                         PrepareForSleep with the argument "s" instead
//   emit-direct C true|false              PrepareForSleep(b) addressed to every other connection on the bus

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";
constexpr const char* kMember = "PrepareForSleep";
constexpr int usageStatus = 64;

std::string failure(int r) { return std::string("error: ") + std::strerror(-r); }

int emitDirect(sd_bus* from, const std::vector<sd_bus*>& ours, int value) {
    char** names = nullptr;
    int r = sd_bus_list_names(from, &names, nullptr);
    if (r < 0) return r;
    for (char** n = names; n && *n; ++n) {
        bool mine = false;
        for (sd_bus* bus : ours) {
            const char* unique = nullptr;
            if (sd_bus_get_unique_name(bus, &unique) >= 0 && std::strcmp(unique, *n) == 0) mine = true;
        }
        if ((*n)[0] == ':' && !mine && r >= 0) {
            sd_bus_message* m = nullptr;
            r = sd_bus_message_new_signal(from, &m, kPath, kInterface, kMember);
            if (r >= 0) r = sd_bus_message_set_destination(m, *n);
            if (r >= 0) r = sd_bus_message_append(m, "b", value);
            if (r >= 0) r = sd_bus_send(from, m, nullptr);
            sd_bus_message_unref(m);
        }
        free(*n);
    }
    free(names);
    return r < 0 ? r : sd_bus_flush(from);
}

std::string run(const std::string& line, const std::vector<sd_bus*>& buses) {
    std::istringstream words(line);
    std::string command;
    int c = -1;
    words >> command >> c;
    if (c < 0 || c >= static_cast<int>(buses.size())) return "error: no such connection";
    sd_bus* bus = buses[c];
    int r = 0;
    if (command == "own") {
        r = sd_bus_request_name(bus, kName, 0);
    } else if (command == "release") {
        r = sd_bus_release_name(bus, kName);
    } else if (command == "emit" || command == "emit-direct") {
        std::string value, path = kPath, interface = kInterface;
        words >> value >> path >> interface;
        if (value != "true" && value != "false") return "error: true or false";
        const int b = value == "true";
        if (command == "emit-direct") {
            r = emitDirect(bus, buses, b);
        } else {
            r = sd_bus_emit_signal(bus, path.c_str(), interface.c_str(), kMember, "b", b);
            if (r >= 0) r = sd_bus_flush(bus);
        }
    } else if (command == "emit-string") {
        r = sd_bus_emit_signal(bus, kPath, kInterface, kMember, "s", "true");
        if (r >= 0) r = sd_bus_flush(bus);
    } else {
        return "error: unknown command";
    }
    return r < 0 ? failure(r) : "ok";
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: fake-logind (commands on stdin)\n");
        return usageStatus;
    }
    std::vector<sd_bus*> buses;
    for (int i = 0; i < 2; ++i) {
        sd_bus* bus = nullptr;
        const char* unique = nullptr;
        int r = sd_bus_open_system(&bus);
        if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);  // waits for the bus to greet us
        if (r < 0) {
            std::cout << failure(r) << std::endl;
            return 1;
        }
        buses.push_back(bus);
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << run(line, buses) << std::endl;
    for (sd_bus* bus : buses) sd_bus_flush_close_unref(bus);
    return 0;
}
