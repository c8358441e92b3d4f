#include "platform/device_handle.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace velmora::platform {
namespace {

// A file read into pieces in one request: the bytes land in turn, and what
// lies past the file's end reads as zero, in the file and in memory alike.
TEST(DeviceHandleTest, PiecesFillInTurnAndZeroPastTheEnd) {
    test::ScratchFolder folder;
    auto path = folder.path() / "device.img";
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 10000);

    OpenError error;
    DeviceHandle file = DeviceHandle::OpenReadOnly(path.string(), &error);
    ASSERT_TRUE(file.IsOpen()) << error.message;
    DeviceHandle memory = DeviceHandle::FromBytes(bytes);
    for (const DeviceHandle* device : {&file, &memory}) {
        std::vector<uint8_t> a(3000, 0xEE), b(5000, 0xEE), c(4000, 0xEE);
        std::vector<std::span<uint8_t>> pieces = {a, b, c};
        EXPECT_EQ(device->ReadPiecesAt(1000, pieces).bytes, 9000u);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), bytes.begin() + 1000));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), bytes.begin() + 4000));
        EXPECT_TRUE(std::equal(c.begin(), c.begin() + 1000, bytes.begin() + 9000));
        EXPECT_EQ(std::vector<uint8_t>(c.begin() + 1000, c.end()), std::vector<uint8_t>(3000, 0));

        std::vector<uint8_t> past(512, 0xEE);
        std::vector<std::span<uint8_t>> beyond = {past};
        EXPECT_EQ(device->ReadPiecesAt(20000, beyond).bytes, 0u);
        EXPECT_EQ(past, std::vector<uint8_t>(512, 0));
    }
}

}  // namespace
}  // namespace velmora::platform
