#pragma once
// A repair run: the recorded cabinets a check of the installation finds problems
// in, and those that must follow them, take the place of the run's survey.
namespace tavo {

class CInstallHelper;

// Checks the installation against `run`'s medium (with an engine object of its own,
// read-only, as --verify does), logs each cabinet to repair and why, and makes them
// `run`'s cabinets in the run's order with the totals the extraction reports. False,
// resultText set, when nothing could be verified.
bool TakeCabinetsToRepair(CInstallHelper& run);

}  // namespace tavo
