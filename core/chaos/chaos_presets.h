#pragma once
// Ready-made fault profiles. A preset takes effect only when a policy built from it is
// set; the engine keeps no preset state. Applying one is the interface's work: it keeps
// the active policy's targets and URL filter in place of the preset's.

#include <string>
#include <vector>

#include "core/chaos/chaos_policy.h"

namespace corvanite {

struct ChaosPreset {
  std::string id;  //!< also the `preset` of its policy
  std::string name;
  std::string description;
  ChaosPolicy policy;
  bool operator==(const ChaosPreset&) const = default;
};

CORV_DECLARE_RECORD(ChaosPreset);

//! The six presets, in the order the interface lists them; each policy is the default
//! policy switched on, naming its preset, with the preset's faults set. Every value lies
//! within the bounds of clamp_chaos_policy.
std::vector<ChaosPreset> chaos_presets();

}  // namespace corvanite
