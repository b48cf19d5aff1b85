// The machine's count of the program's work and the host's alarm on it:
// what makes a recorded key reach a replayed program at the same point.
#include <gtest/gtest.h>

#include <vector>

#include "pc/cpu.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "test_pc.h"

namespace {

// A keyboard handler that uses the PC three times: read, and acknowledge twice.
void BusyHandler(pc::Regs&) {
  pc::inb(pc::kKeyboardDataPort);
  pc::outb(0x61, 0);
  pc::outb(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
}

struct Host : pc::HostLink {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> alarms;  // work uses the alarm rang at
  pc::Machine* machine = nullptr;
  void OnWait() override {}
  void OnKeyByte(uint8_t byte) override { bytes.push_back(byte); }
  void OnAlarm() override { alarms.push_back(machine->work_uses()); }
};

class MachineWork : public PcTest {
 protected:
  MachineWork() {
    host_.machine = &machine();
    machine().SetHost(&host_);
    memory().SetVector(pc::kKeyboardIrqVector, machine().CodeAddress(&BusyHandler));
  }
  ~MachineWork() override { machine().SetHost(nullptr); }
  Host host_;
};

TEST_F(MachineWork, TheKeyboardInterruptsUsesAreNotTheProgramsWork) {
  machine().Touch();
  const uint64_t uses = machine().uses(), work = machine().work_uses();
  machine().kbc().Push({0x1E, 0x9E});
  machine().Touch();
  machine().Touch();
  EXPECT_EQ(host_.bytes, (std::vector<uint8_t>{0x1E, 0x9E}));
  EXPECT_EQ(machine().uses(), uses + 2 + 2 * 3);
  EXPECT_EQ(machine().work_uses(), work + 2);
}

TEST_F(MachineWork, TheAlarmRingsOnceAtItsWorkUseWhateverTheKeysBetween) {
  const uint64_t start = machine().work_uses();
  machine().SetAlarm(start + 3);
  machine().kbc().Push({0x1E});
  machine().Touch();  // delivers the key: its handler's uses do not bring the alarm nearer
  machine().Touch();
  EXPECT_TRUE(host_.alarms.empty());
  for (int i = 0; i < 3; ++i) machine().Touch();
  EXPECT_EQ(host_.alarms, (std::vector<uint64_t>{start + 3}));
  // One set for a use gone by rings at the next use.
  machine().SetAlarm(start);
  machine().Touch();
  EXPECT_EQ(host_.alarms.size(), 2u);
  machine().SetAlarm(machine().work_uses() + 1);
  machine().ClearAlarm();
  machine().Touch();
  EXPECT_EQ(host_.alarms.size(), 2u);
}

}  // namespace
