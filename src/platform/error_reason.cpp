/*
 * Looks an errno up in a short table of Chinese texts and translates the match, leaving any other
 * code to strerror.
 */
#include "platform/error_reason.h"

#include <cerrno>
#include <cstring>

#include "platform/message_catalog.h"

namespace velmora::platform {

std::string ErrorReason(int code) {
    struct Reason {
        int code;
        const char* text;
    };
    static constexpr Reason kReasons[] = {
        {EACCES, "权限不足"},         {EPERM, "系统不允许此操作"},   {ENOENT, "文件或设备不存在"},
        {EBUSY, "设备正被使用"},      {EIO, "输入/输出错误"},       {ENOMEDIUM, "设备中没有介质"},
        {ENXIO, "设备不存在或未连接"}, {ENODEV, "设备不存在或未连接"}, {EROFS, "只读文件系统"},
        {ENOSPC, "设备上没有空间"},    {EISDIR, "是一个文件夹"},     {ENAMETOOLONG, "文件名太长"},
    };
    for (const Reason& reason : kReasons) {
        // The Chinese text doubles as the catalog's message id, so rewording it here loses its
        // English translation.
        if (reason.code == code) return Translate(reason.text);
    }
    return std::strerror(code);
}

}  // namespace velmora::platform
