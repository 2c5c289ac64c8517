// The core language natives: assignment, comparison, logic, arithmetic, debug output and program control.
#pragma once

void registerCoreNatives();
