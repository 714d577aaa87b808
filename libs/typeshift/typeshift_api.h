/*
 * Defines the macro that keeps marked symbols visible outside the library.
 */
#pragma once

#define TYPESHIFT_API __attribute__((visibility("default")))
