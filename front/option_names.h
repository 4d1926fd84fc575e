#pragma once

// --option=NAME=VALUE[,NAME=VALUE...]: the option fields to change by name,
// an operation of its own (ops/option_fields.h checks the names against the
// connected part).

// Whether item is an --option item at all.
bool is_option_names_item(const char* item);

// Takes the pairs into settings.option_changes: true, or false with reason
// set to why.
bool apply_option_names(const char* item, const char*& reason);
