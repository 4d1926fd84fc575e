#include "sim/faults.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sim/numbers.h"

namespace {

// Faults that change what the device is rather than one answer.
struct FaultFlag {
    const char* name;
    bool SimFaults::*flag;
};

constexpr FaultFlag kFaultFlags[] = {
    {"short-get", &SimFaults::short_get},
    {"long-get", &SimFaults::long_get},
    {"no-erase", &SimFaults::no_erase},
    {"short-read", &SimFaults::short_read},
    {"silent-after-reset", &SimFaults::silent_after_reset},
    {"no-self-reset", &SimFaults::no_self_reset},
    {"hangup-at-self-reset", &SimFaults::hangup_at_self_reset},
    {"nack-write-protected", &SimFaults::nack_write_protected},
};

struct StepName {
    const char* name;
    SimStep step;
};

constexpr StepName kStepNames[] = {
    {"sync", SimStep::sync},
    {"get", SimStep::get},
    {"erase", SimStep::erase},
    {"erase-param", SimStep::erase_param},
    {"protect", SimStep::protect},
    {"protect-done", SimStep::protect_done},
    {"unprotect", SimStep::unprotect},
    {"unprotect-done", SimStep::unprotect_done},
    {"write", SimStep::write},
    {"write-addr", SimStep::write_addr},
    {"write-data", SimStep::write_data},
    {"read", SimStep::read},
    {"read-addr", SimStep::read_addr},
    {"read-len", SimStep::read_len},
    {"read-data", SimStep::read_data},
    {"write-protect", SimStep::write_protect},
    {"write-protect-done", SimStep::write_protect_done},
    {"write-unprotect", SimStep::write_unprotect},
    {"write-unprotect-done", SimStep::write_unprotect_done},
    {"go", SimStep::go},
};

struct KindName {
    const char* name;
    StepFaultKind kind;
};

constexpr KindName kKindNames[] = {
    {"nack-at", StepFaultKind::nack},
    {"silent-at", StepFaultKind::silent},
    {"hangup-at", StepFaultKind::hangup},
    {"stray-at", StepFaultKind::stray},
};

// The older names of step faults, kept as they are documented.
struct NamedStepFault {
    const char* name;
    StepFaultKind kind;
    SimStep step;
    std::uint32_t occurrence;
};

constexpr NamedStepFault kNamedStepFaults[] = {
    {"silent", StepFaultKind::silent, SimStep::sync, 1},
    {"nack-sync", StepFaultKind::nack, SimStep::sync, 0},
    {"nack-get", StepFaultKind::nack, SimStep::get, 0},
    {"nack-erase", StepFaultKind::nack, SimStep::erase, 0},
    {"nack-erase-param", StepFaultKind::nack, SimStep::erase_param, 0},
    {"nack-go", StepFaultKind::nack, SimStep::go, 0},
    // The first ACK, then nothing: whichever protection command comes first.
    {"protect-ack-once", StepFaultKind::silent, SimStep::protect_done, 1},
    {"protect-ack-once", StepFaultKind::silent, SimStep::unprotect_done, 1},
};

bool already_given(const SimFaults& faults, const std::string& name)
{
    return std::any_of(faults.steps.begin(), faults.steps.end(),
                       [&](const StepFault& fault) { return fault.name == name; });
}

// STEP[:K] after nack-at=, silent-at= or hangup-at=; STEP[:K][@MS] after stray-at=.
bool parse_step_fault(const KindName& kind, const char* fault_text, SimFaults& faults, std::string& error)
{
    std::optional<std::uint32_t> after_ms;
    const char* at = std::strchr(fault_text, '@');
    if (at != nullptr) {
        std::uint32_t ms = 0;
        if (kind.kind != StepFaultKind::stray || !parse_number(at + 1, 600000, ms)) {
            error = kind.kind == StepFaultKind::stray ? "--fault stray-at=STEP[:K]@MS needs MS 0 to 600000"
                                                      : "--fault " + std::string(kind.name) + " takes no @MS";
            return false;
        }
        after_ms = ms;
    }
    const std::string step_text =
        at != nullptr ? std::string(fault_text, static_cast<std::size_t>(at - fault_text)) : fault_text;
    fault_text = step_text.c_str();
    const char* colon = std::strchr(fault_text, ':');
    const std::string step_name(fault_text, colon != nullptr ? static_cast<std::size_t>(colon - fault_text)
                                                             : std::strlen(fault_text));
    const StepName* step = std::find_if(std::begin(kStepNames), std::end(kStepNames),
                                        [&](const StepName& s) { return step_name == s.name; });
    if (step == std::end(kStepNames)) {
        error = "--fault " + std::string(kind.name) + " needs =STEP[:K], STEP one of";
        for (const StepName& known : kStepNames) {
            error += std::string(" ") + known.name;
        }
        return false;
    }
    if (kind.kind == StepFaultKind::nack && step->step == SimStep::read_data) {
        error = "--fault nack-at=read-data: the device sends the block, there is no answer to "
                "refuse (nack-at=read-len refuses the length)";
        return false;
    }
    std::uint32_t k = 1;
    if (colon != nullptr && (!parse_number(colon + 1, 0xFFFFFFFFu, k) || k == 0)) {
        error = "--fault " + std::string(kind.name) + "=" + step_name + ":K needs K 1 or more";
        return false;
    }
    const std::string name = std::string(kind.name) + "=" + step_name + ":" + std::to_string(k);
    if (already_given(faults, name)) {
        error = "--fault " + name + " given twice";
        return false;
    }
    faults.steps.push_back({kind.kind, step->step, k, name, after_ms});
    return true;
}

// ADDRESS[:BIT] after flip-bit=.
bool parse_flip_bit(const char* text, SimFaults& faults, std::string& error)
{
    if (faults.flip_bit) {
        error = "--fault flip-bit given twice";
        return false;
    }
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    const std::string address_text = text == nullptr    ? ""
                                     : colon != nullptr ? std::string(text, colon)
                                                        : std::string(text);
    FlippedBit flip{};
    std::uint32_t bit = 0;
    if (!parse_number(address_text.c_str(), 0xFFFFFFFFu, flip.address) ||
        (colon != nullptr && !parse_number(colon + 1, 7, bit))) {
        error = "--fault flip-bit needs =ADDRESS[:BIT] with BIT 0 to 7";
        return false;
    }
    flip.bit = static_cast<std::uint8_t>(bit);
    faults.flip_bit = flip;
    return true;
}

}   // namespace

bool parse_fault(const char* text, SimFaults& faults, std::string& error)
{
    const char* equals = std::strchr(text, '=');
    const std::string name(text,
                           equals != nullptr ? static_cast<std::size_t>(equals - text) : std::strlen(text));
    for (const KindName& kind : kKindNames) {
        if (name == kind.name) {
            return parse_step_fault(kind, equals != nullptr ? equals + 1 : "", faults, error);
        }
    }
    if (name == "flip-bit") {
        return parse_flip_bit(equals != nullptr ? equals + 1 : nullptr, faults, error);
    }
    if (name == "stop-ack-write") {
        std::uint32_t k = 0;
        if (equals == nullptr || !parse_number(equals + 1, 0xFFFFFFFFu, k) || k == 0) {
            error = "--fault stop-ack-write needs =K with K 1 or more";
            return false;
        }
        if (already_given(faults, name)) {
            error = "--fault stop-ack-write given twice";
            return false;
        }
        faults.steps.push_back({StepFaultKind::silent, SimStep::write, k, name});
        return true;
    }
    const FaultFlag* flag = std::find_if(std::begin(kFaultFlags), std::end(kFaultFlags),
                                         [&](const FaultFlag& fault) { return name == fault.name; });
    const bool named_step = std::any_of(std::begin(kNamedStepFaults), std::end(kNamedStepFaults),
                                        [&](const NamedStepFault& fault) { return name == fault.name; });
    if (flag == std::end(kFaultFlags) && !named_step) {
        error = "unknown fault '" + name + "'";
        return false;
    }
    if (equals != nullptr) {
        error = "--fault " + name + " takes no =K";
        return false;
    }
    if (flag != std::end(kFaultFlags) ? faults.*flag->flag : already_given(faults, name)) {
        error = "--fault " + name + " given twice";
        return false;
    }
    if (flag != std::end(kFaultFlags)) {
        faults.*flag->flag = true;
        return true;
    }
    for (const NamedStepFault& fault : kNamedStepFaults) {
        if (name == fault.name) {
            faults.steps.push_back({fault.kind, fault.step, fault.occurrence, name});
        }
    }
    return true;
}

const StepFault* fault_at(SessionFaults& faults, SimStep step)
{
    const std::uint32_t count = ++faults.reached[static_cast<std::size_t>(step)];
    faults.stray.reset();
    const StepFault* in_place = nullptr;
    for (const StepFault& fault : faults.given.steps) {
        if (fault.step != step || (fault.occurrence != 0 && fault.occurrence != count)) {
            continue;
        }
        if (fault.kind == StepFaultKind::stray) {
            // A line glitch reads as a zero byte with a framing error.
            faults.stray = StrayByte{0x00, fault.stray_after_ms};
            faults.stray_name = fault.name;
        } else if (in_place == nullptr) {
            in_place = &fault;
        }
    }
    return in_place;
}

bool short_read_now(SessionFaults& faults)
{
    const bool first = !faults.read_done;
    faults.read_done = true;
    return faults.given.short_read && first;
}

bool flip_stored_bit(const SimFaults& faults, std::uint32_t address, std::uint8_t* stored, std::size_t size)
{
    const auto& flip = faults.flip_bit;
    if (!flip || flip->address - address >= size) {
        return false;
    }
    stored[flip->address - address] ^= static_cast<std::uint8_t>(1u << flip->bit);
    return true;
}
