/*
 * Gives a declaration default visibility, so the shared library exports it.
 */
#pragma once

#define CALLWIRE_API __attribute__((visibility("default")))
