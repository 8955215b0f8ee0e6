/*
 * Defines the context object and its pointer, which aqStartContext sets and aqEndContext nulls.
 */
#include "app/aqFu.h"

aqFu obaqFu;
aqFu* aqF = nullptr;
