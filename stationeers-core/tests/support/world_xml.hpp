#pragma once

// Small writers of world.xml documents in the game's shape, for the tests of
// the world readers and of the edits made to them.

#include <string>
#include <string_view>

namespace stationeers::testing {

// The declaration and a WorldData root (with the xsi namespace) around `body`.
std::string world(std::string_view body);
// <name>body</name>: an element, or a section such as Atmospheres or Rooms.
std::string element(std::string_view name, std::string_view text);
std::string all_things(std::string_view things);
// A ThingSaveData with an xsi:type attribute (none when `type` is empty).
std::string thing(std::string_view type, std::string_view children);
// A WorldPosition with the three axes.
std::string position(std::string_view x, std::string_view y, std::string_view z);

// A small world with the nesting a real save has around the fields the readers
// show: an ice with its own Quantity and a SpawnGas Quantity after it, an
// autolathe with only Reagents/Reagent Quantities, a battery whose slot holds
// a PowerStored, a human with States/State after its own State and a
// DamageState Hydration beside the vital, an atmosphere with Direction,
// CleanBurnRate and MothershipReferenceId, and a gas mix ending in Volume.
std::string nested_shapes_world();

// A room cell: <Grid><x>x</x><y>y</y><z>z</z></Grid>.
std::string grid(int x, int y, int z);

// A world in the shapes of the oldest saves: its things under Things (the
// section's name before AllThings), each Room writing its Grids before its
// RoomId, atmospheres without a ReferenceId, each standing at a tenth of one
// room cell. Things: a human (ReferenceId 10), a chip (11) in a circuit
// housing (12), a battery (13) holding a cell without a position (14), a wall
// frame (15); atmospheres owned by the housing and by the frame; rooms 1 (two
// cells) and 2 (one cell).
std::string old_shapes_world();

// A world of `rounds` rounds of varied records with distinct ids, in every
// shape the readers meet: settings, positioned and contained batteries,
// structures, humans with damage, chips with many-line code, texts with
// references, comments and CDATA inside them, quoted ">" in attributes,
// things without a type, atmospheres, a gas mix and rooms; a byte order mark
// first. Long enough runs that a small window meets every kind of boundary.
std::string varied_world(int rounds);

}  // namespace stationeers::testing
