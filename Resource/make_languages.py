#!/usr/bin/env python3
"""Writes every language file that ships in dist/Language/ and the list of
them in dist/config.xml, from the tables below.

TEXTS holds the English and Simplified Chinese texts side by side; each row
is (number, English, Simplified Chinese). The other languages live in
Resource/languages/<code>.py, one dictionary per language from number to
text, with a text for every number whose English text is not empty (the
reserved numbers take the module's UNKNOWN). FILES names each shipped file,
its language and the wording the edition gives some texts of its own. A
number named twice in a language's TEXTS or in a file's wording is refused,
naming both lines (the later entry would silently replace the earlier one),
whether the table is written in place, given by a name or merged in with **
(a table merged in names every number it holds). A text's number is its
position among the <string> elements, so every number from 0 to LAST keeps an
element even when the program does not use it (empty text then). Texts that
the program follows directly with a value (3, 27, 52, ...) end with the
separator that should stand before that value. Texts %1, %2 keep their
placeholders in every language. Natural wording comes first: toolbar tabs,
buttons, labels, lists, the search table's columns and the restore selection
dialog grow to a text wider than the edition gives them, so no text is
abbreviated to fit. tst_text_fit checks that every text shows whole, in
every language of every edition. CJK texts are measured in Noto Sans CJK
(fonts-noto-cjk), which draws them on Linux.

    python3 Resource/make_languages.py [--out DIR]
"""

import argparse
import ast
import importlib
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the language modules
from xml.sax.saxutils import escape

LAST = 368
UNKNOWN = ("Unknown status", "未知状态")  # status codes that are never set

TEXTS = [
    (0, "Device Config Tool", "设备配置工具"),
    (1, "", ""),
    (2, "Thank you for using ", "感谢使用"),
    (3, "Version: ", "版本："),
    (4, "OK", "确定"),
    (5, "Cancel", "取消"),
    (6, "Information", "提示"),
    (7, "About", "关于"),
    (8, "Minimize", "最小化"),
    (9, "Close", "关闭"),
    (10, "Search", "搜索"),
    (11, "Upgrade", "升级"),
    (12, "User name", "用户名"),
    (13, "Password", "密码"),
    (14, "Filter", "过滤"),
    (15, "Logged in", "已登录"),
    (16, "Not logged in", "未登录"),
    (17, "Invalid login data", "登录信息无效"),
    (18, "Connection refused", "连接被拒绝"),
    (19, "Waiting", "等待中"),
    (20, "Succeeded", "成功"),
    (21, "Failed", "失败"),
    (22, "Upgrade failed", "升级失败"),
    (23, "Upgrade finished", "升级完成"),
    (24, "Upgrade result unknown", "升级结果未知"),
    (25, "Invalid firmware path", "固件路径无效"),
    (26, "Cannot open the firmware file", "无法打开固件文件"),
    (27, "Upgrading: ", "正在升级："),
    (28, "Upgrade failed (error 395)", "升级失败（错误 395）"),
    (29, "Upgrade failed (error 396)", "升级失败（错误 396）"),
    (30, "Upgrade started", "升级已开始"),
    (31, "No.", "序号"),
    (32, "IP address", "IP地址"),
    (33, "Media port", "媒体端口"),
    (34, "Channels", "通道"),
    (35, "Device type", "设备类型"),
    (36, "Firmware", "固件版本"),
    (37, "Subnet mask", "子网掩码"),
    (38, "Gateway", "网关"),
    (39, "MAC address", "MAC地址"),
    (40, "", ""),
    (41, "", ""),
    (42, "Web port", "Web端口"),
    (43, "Network", "网络模式"),
    (44, "Status", "状态"),
    (45, "Start IP", "起始IP"),
    (46, "Login information", "登录信息"),
    (47, "Network information", "网络信息"),
    (48, "Firmware file", "固件文件"),
    (49, "Open", "打开"),
    (50, "The firmware file does not exist.", "固件文件不存在。"),
    (51, "Please check at least one device.", "请至少勾选一台设备。"),
    (52, "Firmware files ", "固件文件"),
    (53, "Choose a firmware file", "选择固件文件"),
    (54, "Network mode", "网络模式"),
    (55, "Other", "其他"),
    (56, "DHCP", "DHCP"),
    (57, "PPPoE", "PPPoE"),
    (58, "Static", "静态"),
    (59, "Modify", "修改"),
    (60, "Name", "设备名称"),
    (61, "Reboot", "重启"),
    (62, "User", "用户"),
    (63, "Defaults", "恢复默认"),
    (64, "Set", "设置"),
    (65, "", ""),
    (66, "Advanced", "高级"),
    (67, "Alarm", "报警"),
    (68, "Device", "设备"),
    (69, "Display", "显示"),
    (70, "Network", "网络"),
    (71, "Record", "录像"),
    (72, "System", "系统"),
    (73, "New password", "新密码"),
    (74, "Confirm password", "确认密码"),
    (75, "Reboot succeeded", "重启成功"),
    (76, "Reboot failed", "重启失败"),
    (77, "Settings applied successfully", "设置成功"),
    (78, "Setting failed", "设置失败"),
    (79, "Input valid", "输入有效"),
    (80, "Please fill in every password field.", "请填写所有密码。"),
    (81, "The two new passwords do not match.", "两次输入的新密码不一致。"),
    (82, "Please choose what to restore.", "请选择要恢复的项目。"),
    (83, "Configure", "设备配置"),
    (84, "Login", "登录"),
    (85, "Intelligent", "智能"),
    (86, "Keep network settings", "保留网络设置"),
    (87, "All, network included", "全部（含网络设置）"),
    (88, "Language", "语言"),
    # Language names: each file words them in its own language; English keeps
    # its own name everywhere so that a user can always find the way back.
    (89, "English", "English"),
    (90, "German", "德语"),
    (91, "Russian", "俄语"),
    (92, "Chinese (Traditional)", "繁体中文"),
    (93, "Chinese (Simplified)", "简体中文"),
    (94, "Korean", "韩语"),
    (95, "Device info", "设备信息"),
    (96, "KeyID", "KeyID"),
    (97, "BoardID", "BoardID"),
    (98, "Main board name", "主板名称"),
    (99, "Product type", "产品型号"),
    (100, "Device type", "设备类型"),
    (101, "Device name", "设备名称"),
    (102, "Function code", "功能码"),
    (103, "Custom type", "自定义类型"),
    (104, "A required field is empty or invalid.", "必填项为空或无效。"),
    (105, "Wrong main board name: it must begin with ZN-DM- or ZN-CM- and end with a capital letter.",
          "主板名称错误：须以 ZN-DM- 或 ZN-CM- 开头，并以大写字母结尾。"),
    (106, "Wrong main board name: it must begin with QOV-DM- or QOV-CM- and end with a capital letter.",
          "主板名称错误：须以 QOV-DM- 或 QOV-CM- 开头，并以大写字母结尾。"),
    (107, "The function code must be a whole number.", "功能码必须为整数。"),
    (108, "BoardID must have 1 to 16 characters.", "BoardID 长度须为 1 到 16 个字符。"),
    (109, "KeyID must be 0x followed by hexadecimal digits.", "KeyID 须为 0x 加十六进制数字。"),
    (110, "Notice", "注意"),
    (111, "Restore PTZ defaults", "恢复云台默认"),
    (112, "Backup", "参数文件"),
    (113, "Export", "导出"),
    (114, "Import", "导入"),
    (115, "Save the parameter file", "保存参数文件"),
    (116, "The workbook could not be saved:", "无法保存工作簿："),
    (117, "Choose the parameter file to import", "选择要导入的参数文件"),
    (118, "", ""),
    (119, "", ""),
    (120, "Export works on one device at a time: check only one.", "每次导出只能勾选一台设备。"),
    (121, "Exported", "导出成功"),
    (122, "Export failed", "导出失败"),
    (123, "Imported", "导入成功"),
    (124, "Import failed", "导入失败"),
    (125, "Only devices with the same name can be checked together.", "只能同时勾选名称相同的设备。"),
    (126, "About", "关于"),
    (127, "P2P ID", "P2P ID"),
    (128, "", ""),
    (129, "", ""),
    (130, "", ""),
    (131, "", ""),
    (132, "", ""),
    (133, "", ""),
    (134, "Enable time server", "启用时间服务器"),
    (135, "Turkish", "土耳其语"),
    (136, "Protocol", "协议"),
    (137, "LAN search", "局域网搜索"),
    (138, "ONVIF discovery", "ONVIF搜索"),
    (139, "Query", "查询"),
    (140, "Query succeeded", "查询成功"),
    (141, "Query failed", "查询失败"),
    (142, "Device version", "设备版本"),
    (143, "Target version", "目标版本"),
    (144, "Match", "匹配"),
    (145, "Match result", "匹配结果"),
    (146, "Same", "一致"),
    (147, "Different", "不一致"),
    (148, "Please enter the target version.", "请输入目标版本。"),
    (149, "", ""),
    (150, "", ""),
    (151, "", ""),
    (152, "", ""),
    (153, "", ""),
    (154, "Set the initial password", "设置初始密码"),
    (155, "", ""),
    (156, "Password saved", "密码已保存"),
    (157, "Japanese", "日语"),
    (158, "HTTPS", "HTTPS"),
    (159, "IP range", "IP段搜索"),
    (160, "End IP", "结束IP"),
    (161, "", ""),
    (162, "Connection failed (error 125)", "连接失败（错误 125）"),
    (163,) + UNKNOWN,
    (164, "Maximize", "最大化"),
    (165, "Restore", "还原"),
    (166, "", ""),
    (167, "", ""),
    (168, "To Excel", "导出Excel"),
    (169, "Password", "修改密码"),
    (170, "Portuguese", "葡萄牙语"),
    (171, "Streams", "码流设置"),
    (172, "Main stream", "主码流"),
    (173, "Sub stream", "子码流"),
    (174, "Third stream", "第三码流"),
    (175, "Resolution", "分辨率"),
    (176, "Frame rate", "帧率"),
    (177, "Video encoding", "视频编码"),
    (178, "", ""),
    (179, "Sync time with PC", "同步电脑时间"),
    (180, "OSD", "OSD设置"),
    (181, "Bitrate (kbit/s)", "码率（kbps）"),
    (182, "Channel name", "通道名称"),
    (183, "Name position", "名称位置"),
    (184, "Date position", "日期位置"),
    (185, "On-screen display", "屏幕显示设置"),
    (186, "Device error (113)", "设备错误（113）"),
    (187, "Wi-Fi", "Wi-Fi"),
    (188, "3G", "3G"),
    (189, "The device closed the session; try again later.", "设备已关闭会话，请稍后重试。"),
    (190, "MAC", "MAC"),
    (191, "IP", "IP"),
    (192, "Date", "设备日期"),
    (193, "Query the selected stream before copying its settings.", "请先查询所选码流，再复制其设置。"),
    (194, "Event", "事件"),
    (195, "AI", "AI"),
    (196, "Reset", "恢复默认"),
    (197, "Restore defaults", "恢复默认"),
    (198, "Active", "已激活"),
    (199, "Activation", "设备激活"),
    (200, "Activate", "激活"),
    (201, "Key request failed", "获取密钥失败"),
    (202, "Request failed or already activated", "请求失败或设备已激活"),
    (203,) + UNKNOWN,
    (204, "Activation refused", "激活请求被拒绝"),
    (205,) + UNKNOWN,
    (206, "Activating", "正在激活"),
    (207, "Display", "显示"),
    (208, "Record", "录像"),
    (209, "Advanced", "高级"),
    (210, "Intelligent", "智能"),
    (211, "Device", "设备"),
    (212, "System", "系统"),
    (213, "Pairing", "配对"),
    (214, "Alarm", "报警"),
    (215, "Network", "网络"),
    (216, "Confirm", "确认"),
    (217, "Cancel", "取消"),
    (218, "Keep network settings", "保留网络设置"),
    (219, "All, network included (IP address)", "全部（含网络设置及IP地址）"),
    (220, "Choose the parameters to restore.", "请选择要恢复的参数。"),
    (221, "Restore selection", "恢复选项"),
    (222, "User name or password is empty, or the login data is invalid.",
          "用户名或密码为空，或登录信息无效。"),
    (223, "The passwords differ or one is empty.", "两次密码不一致或为空。"),
    (224, "Reboot", "重启设备"),
    (225, "Reboot key request failed", "获取重启密钥失败"),
    (226, "Rebooting", "正在重启"),
    (227, "The new password and its confirmation differ.", "新密码与确认密码不一致。"),
    (228, "Change", "修改"),
    (229, "Rename", "修改名称"),
    (230, "Rename refused", "修改被拒绝"),
    (231, "Unreadable reply", "无法解析设备应答"),
    (232, "Written", "已写入"),
    (233, "In progress", "正在处理"),
    (234, "Please choose the name or the type.", "请选择名称或类型。"),
    (235, "All", "全部"),
    (236, "Channel", "通道"),
    (237, "Restore request sent", "恢复请求已发送"),
    (238, "SDK protocol", "SDK协议"),
    (239, "Web protocol", "Web协议"),
    (240, "On", "开启"),
    (241, "Off", "关闭"),
    (242, "Log export", "日志导出"),
    (243, "Telnet", "Telnet"),
    (244, "Developer", "开发者"),
    (245, "Querying", "正在查询"),
    (246, "Setting", "正在设置"),
    (247, "Unreadable reply", "无法解析应答"),
    (248, "Query unsuccessful", "查询未成功"),
    (249,) + UNKNOWN,
    (250, "Password must differ from the user name", "密码不能与用户名相同"),
    (251, "Password too short", "密码长度过短"),
    (252, "Password too long", "密码长度过长"),
    (253, "Lower-case letters are not allowed", "不允许使用小写字母"),
    (254, "Upper-case letters are not allowed", "不允许使用大写字母"),
    (255, "Digits are not allowed", "不允许使用数字"),
    (256, "Special characters are not allowed", "不允许使用特殊字符"),
    (257, "Contains a special character that is not allowed", "包含不允许的特殊字符"),
    (258, "Too few character types", "字符类型过少"),
    (259, "Firmware", "固件版本"),
    (260, "Device name", "设备名称"),
    (261, "This operation is not available with the current protocol.", "当前协议不支持此操作。"),
    (262, "Auto refresh", "自动刷新"),
    (263, "Succeeded", "成功"),
    (264, "Not supported", "不支持"),
    (265, "Check error", "校验错误"),
    (266, "Key error", "密钥错误"),
    (267, "Password rule not met", "密码不符合规则"),
    (268, "Password is too common", "密码为常见弱密码"),
    (269, "Already activated", "设备已激活"),
    (270, "Saving failed", "保存失败"),
    (271, "No response", "无响应"),
    (272, "Authentication needed", "需要认证"),
    (273, "Update failed", "更新失败"),
    (274, "Unrecognized answer", "无法识别的应答"),
    (275, "Authentication needed again", "需要重新认证"),
    (276, "Mode", "模式"),
    (277, "IP camera password", "IP摄像机密码"),
    (278, "Separate password", "单独密码"),
    (279, "Same as the device password", "与设备密码相同"),
    (280, "IP camera password rule not met", "IP摄像机密码不符合规则"),
    (281, "Encoding", "编码"),
    (282, "Plain text", "明文"),
    (283, "Encoded (Base64)", "Base64编码"),
    (284, "A checked device has no device ID or key.", "勾选的设备缺少设备ID或密钥。"),
    (285, "IPv6 address", "IPv6地址"),
    (286, "French", "法语"),
    (287, "Italian", "意大利语"),
    (288, "Activate", "激活设备"),
    (289, "Restore factory defaults", "恢复出厂设置"),
    (290, "The subnet has no more addresses; these devices were left unchanged:", "子网地址已用完，以下设备未修改："),
    (291, "", ""),
    (292, "Upgrading", "正在升级"),
    (293, "Searching for the device", "正在搜索设备"),
    (294, "Device not found", "未找到设备"),
    (295, "About", "关于"),
    (296, "https://www.example.com", "https://www.example.com"),
    (297, "Restore by parameter group", "按参数组恢复"),
    (298, "Factory reset by type", "按类型恢复出厂"),
    (299, "", ""),
    (300, "", ""),
    (301, "Full factory reset", "完全恢复出厂设置"),
    (302, "Restore default settings", "恢复默认设置"),
    (303, "Restore to not activated", "恢复到未激活状态"),
    (304,) + UNKNOWN,
    (305, "Web protocol search", "Web协议搜索"),
    (306, "SDK protocol search", "SDK协议搜索"),
    (307,) + UNKNOWN,
    (308, "Serial No.", "序列号"),
    # Why an input is refused before anything is sent; the program shows each
    # with the field or the devices it concerns.
    # 309: a password holds a character outside printable ASCII (password
    #      page, activation page, the panel's user page, first-password
    #      dialog); shown after the field's label and ": ".
    (309, "Only ASCII letters, digits, symbols and spaces are allowed.",
          "只能使用ASCII字母、数字、符号和空格。"),
    # 310: the point-to-point search's start address is above its end
    #      address; the two fields with their addresses follow.
    (310, "The start address comes after the end address.", "起始地址大于结束地址。"),
    # 311: a new address is held by a device of the list outside the change;
    #      the field, the address and that device follow.
    (311, "Another device in the list already has this address.", "列表中的另一台设备已在使用此地址。"),
    # 312: moves that wait on each other in a circle; the field and each
    #      device with the address it was to take follow.
    (312, "Each of these devices would take an address another of them still holds; "
          "move one to a free address first:",
          "以下设备要使用的地址仍被其中另一台设备占用，请先将其中一台改到空闲地址："),
    # 313: a new address is a gateway's address (the address plan).
    (313, "The new address is the address of a gateway.", "新地址是网关的地址。"),
    # 314 to 316: a search's notice that its limits left answers out; %1 and
    #      %2 stand for the numbers and addresses, and every language keeps them.
    (314, "The search kept %1 devices and left out %2 answers.", "本次搜索保留了 %1 台设备，舍弃了 %2 条应答。"),
    (315, "A search lists at most %1 devices.", "一次搜索最多列出 %1 台设备。"),
    (316, "More than %1 different MAC addresses answered from %2.", "来自 %2 的应答中有超过 %1 个不同的MAC地址。"),
    # 317: the login page's typed address is one at which the searches saw
    #      several devices (an address conflict); the address and the MACs
    #      follow, and the user picks the device's row instead.
    (317, "Several devices answer at this address. Pick the device's row in the device list to log in to it.",
          "此地址上有多台设备应答。请在设备列表中选择该设备所在的行进行登录。"),
    # 318, 320, 326 to 328: the automatic upgrade ends after its firmware
    #      went to the device's address, without restoring the defaults;
    #      status column of the automatic upgrade page. Each says what was
    #      sent and what was not; an address is only what an answer claimed,
    #      never where the device is. 318: an answer claimed the device's MAC
    #      only at another address (%1); 320: an answer claimed it at an
    #      address (%1) where another device answered during the search or
    #      which the list gives to another device.
    (318, "Firmware sent to its address, defaults not restored: an answer claimed its MAC only at %1.",
          "固件已发送到设备地址，未恢复默认设置：仅有 %1 的应答声称拥有其MAC地址。"),
    # 319: work ends before anything was sent, as the list holds the device's
    #      MAC at more than one address (%1, the addresses).
    (319, "Nothing was sent: its MAC is listed at more than one address (%1).",
          "未发送任何内容：列表中该设备的MAC地址对应多个地址（%1）。"),
    (320, "Firmware sent to its address, defaults not restored: an answer claimed its MAC at %1, "
          "where another device answers or is listed.",
          "固件已发送到设备地址，未恢复默认设置：%1 的应答声称拥有其MAC地址，而该地址有另一台设备应答或在列表中。"),
    # 321, 322: a yes/no value in a table cell (the activated column).
    (321, "Yes", "是"),
    (322, "No", "否"),
    # 323: status of a device that waits for its first password when the
    #      automatic upgrade has no preset password (config.xml) to give it;
    #      nothing was sent to it.
    (323, "Preset password not set", "未设置预置密码"),
    # 324, 325 (and 319): a job ended before its first request, nothing sent, because
    #      the device lists leave in doubt which host the device is; status
    #      column of every batch page, the login page's information label.
    #      324: the lists hold another MAC (%1, the MACs) at the row's
    #      address; 325: they hold the row's device ID at more than one
    #      address (%1, the addresses). (The MAC listed at more than one
    #      address is 319.)
    (324, "Nothing was sent: another MAC (%1) is listed at this address.",
          "未发送任何内容：列表中此地址上还有另一个MAC地址（%1）。"),
    (325, "Nothing was sent: its device ID is listed at more than one address (%1).",
          "未发送任何内容：列表中该设备的设备ID对应多个地址（%1）。"),
    # 326 to 328: as 318 and 320. 326: the MAC was listed or claimed at more
    #      than one address (%1, the addresses); 327: the login at the
    #      device's address, before the restore, failed; 328: the time for
    #      that login was over, and it was not tried.
    (326, "Firmware sent to its address, defaults not restored: its MAC was listed or claimed at more than "
          "one address (%1).",
          "固件已发送到设备地址，未恢复默认设置：列表或应答中其MAC地址对应多个地址（%1）。"),
    (327, "Firmware sent to its address, defaults not restored: the login there failed.",
          "固件已发送到设备地址，未恢复默认设置：在该地址登录失败。"),
    (328, "Firmware sent to its address, defaults not restored: the time for the login ran out.",
          "固件已发送到设备地址，未恢复默认设置：登录时限已过。"),
    # 329: not used.
    (329, "", ""),
    # 330 to 336: why a login did not come about (or a session ended), in the
    #      status column of the device tables and in the login page's panel:
    #      330 the device refused the user name or password; 331 it did not
    #      answer (or closed the connection unanswered); 332 it closed the
    #      connection on the login; 333 to 335 the login was not sent: the
    #      device did not show its pinned HTTPS key (333), did not answer over
    #      HTTPS to the look at it (334), or the file of pinned keys could not
    #      be used (335); 336 the login reply could not be read.
    (330, "User name or password refused", "用户名或密码被拒绝"),
    (331, "No answer from the device", "设备无应答"),
    (332, "The device closed the connection", "设备关闭了连接"),
    (333, "HTTPS key differs from the pinned key; password not sent", "HTTPS 密钥与已固定的密钥不符，未发送密码"),
    (334, "No HTTPS answer to the key check; password not sent", "密钥检查未收到 HTTPS 应答，未发送密码"),
    (335, "Pinned-key file unreadable; password not sent", "无法读取已固定密钥文件，未发送密码"),
    (336, "Login reply unreadable", "无法读取登录应答"),
    # 337 the job gate's ending when a search heard more answers than it can
    #     weigh (%1 the bound); 338 the search pages' line on such a search
    #     (%1 the bound).
    (337, "Nothing was sent: a search heard more than %1 answers, more than can be weighed.",
     "未发送任何内容：一次搜索收到的应答超过 %1 条，超出可核对的数量。"),
    (338, "The search heard more than %1 answers, more than can be weighed: no job starts until a search "
          "hears fewer.",
     "本次搜索收到的应答超过 %1 条，超出可核对的数量：在某次搜索收到的应答少于此数之前，不会执行任何操作。"),
    (339,) + UNKNOWN,
    # 340, 341: a job whose login went out ended before its change, because
    #      the lists came to hold the device's MAC at more than one address
    #      (%1, the addresses) after the job had started: a change that makes
    #      the device renew its key is not sent then. 340: the firmware (the
    #      upgrade and the automatic upgrade); 341: the restore of every group
    #      (network SDK). Status column of the upgrade, automatic upgrade,
    #      device information and restore pages.
    (340, "Login sent, firmware not sent: its MAC is listed at more than one address (%1).",
          "登录请求已发送，固件未发送：列表中该设备的MAC地址对应多个地址（%1）。"),
    (341, "Login sent, defaults not restored: its MAC is listed at more than one address (%1).",
          "登录请求已发送，未恢复默认设置：列表中该设备的MAC地址对应多个地址（%1）。"),
    (342,) + UNKNOWN,
    (343,) + UNKNOWN,
    (344,) + UNKNOWN,
    (345,) + UNKNOWN,
    (346,) + UNKNOWN,
    (347,) + UNKNOWN,
    (348,) + UNKNOWN,
    (349,) + UNKNOWN,
    # 350: the whole text of a status that the job gate ended a job with,
    #      nothing sent (319, 324, 325, 354, 355, 357, 366 to 368), goes on
    #      with this in its tooltip (status column of the device tables, the
    #      login page's information label): what the user can do.
    (350, "Find out which host is the real device. Start the job again once a search lists the device at one "
          "address only, with no other device there.",
          "请查明哪台主机才是真正的设备。待搜索结果中该设备只出现在一个地址、且该地址没有其他设备后，再重新执行此操作。"),
    # 351: the login page's information label only, where the login page's
    #      first-login query found the device at that address waiting for its
    #      first password: when the query's answer comes, when the page holds
    #      back its login to that address, and when a login there was
    #      refused. A search answer's "not activated" is a claim: the device
    #      tables show a refused login as refused (330).
    (351, "Device waits for its first password", "设备等待设置初始密码"),
    # 352: the streams page's Set was refused, and the device's own list of
    #      resolutions for that stream (read after the refusal) lacks the one
    #      sent; status column of the streams page.
    (352, "Refused: the device does not offer this resolution", "被拒绝：设备不支持此分辨率"),
    # 353: the MAC address column of the device tables, for a row whose MAC
    #      field holds text that does not read as a MAC (a word after it,
    #      look-alike characters outside ASCII): shown instead of that text,
    #      so that the row cannot pass for the device whose MAC it imitates.
    (353, "Not a MAC address", "不是MAC地址"),
    # 354, 355 (and 357): as 319, 324 and 325 (nothing sent, the job gate).
    #      354: the row's search answer names no MAC (its MAC field does not
    #      read as one), and another device (a MAC, or another device ID) is
    #      listed or heard at its address: which of them the row is cannot be
    #      told. 355: the lists hold another device ID (%1, the device IDs)
    #      with the row's MAC at its address. Status column of every batch
    #      page, the login page's information label.
    (354, "Nothing was sent: another device is listed or heard at this address, and this row's answer names "
          "no MAC.",
          "未发送任何内容：此地址上还有另一台设备在列表中或有应答，而此行的应答未给出MAC地址。"),
    (355, "Nothing was sent: another device ID (%1) is listed at this address.",
          "未发送任何内容：列表中此地址上还有另一个设备ID（%1）。"),
    # 356: the network SDK's network change reaches a device only by its MAC,
    #      and the row's identity names none (its MAC field does not read as
    #      a MAC): nothing was sent; status column of the search and
    #      device-information pages.
    (356, "Nothing was sent: the device's MAC is not known, and this change can reach a device only by its MAC.",
          "未发送任何内容：设备的MAC地址未知，而此修改只能按MAC地址发往设备。"),
    # 357: as 355, where a device ID named (%1) is known only from a
    #      search's answer that no row of the device lists shows (as 367).
    (357, "Nothing was sent: a search heard another device ID (%1) at this address.",
          "未发送任何内容：搜索在此地址收到带有另一个设备ID（%1）的应答。"),
    # 358: the tooltip of a refused login (330) in the status column of the
    #      device tables, after the status's whole text, where the row's
    #      search answer said that the device waits for its first password:
    #      only a claim of whoever answered, so the status stays 330; the
    #      login page can give such a device its first password.
    (358, "A search answer says this device waits for its first password. The login page can set one.",
          "搜索应答称此设备正在等待设置初始密码。可在登录页面设置初始密码。"),
    (359,) + UNKNOWN,
    (360,) + UNKNOWN,
    (361,) + UNKNOWN,
    (362,) + UNKNOWN,
    (363,) + UNKNOWN,
    # 364: the streams page's Set on the network SDK road went out and the
    #      device took it, but not its resolution, which it does not offer:
    #      the record sent carried its own (%1, as "1920*1080") back. The
    #      other values are known only as sent (nothing is read back after
    #      the Set). Status column of the streams page.
    (364, "Resolution not applied (not offered): the device kept %1; the other values were sent",
          "分辨率未应用（设备不支持）：设备保留了 %1；其他参数已发送"),
    # 365: as 327, where nothing answered the restore's login at the
    #      device's address (the device still away); the defaults can be
    #      restored by hand once it is back.
    (365, "Firmware sent to its address, defaults not restored: no answer to the login there. The defaults can "
          "be restored by hand once the device is back.",
          "固件已发送到设备地址，未恢复默认设置：在该地址登录无应答。设备恢复在线后可手动恢复默认设置。"),
    # 366 to 368: as 319, 324 and 325 (nothing sent, the job gate), where one
    #      of the addresses (366, 368) or MACs (367) named is known only from
    #      a search's answer that no row of the device lists shows (a flood of
    #      answers the table left out): a search heard it there.
    (366, "Nothing was sent: a search heard its MAC at more than one address (%1).",
          "未发送任何内容：搜索在多个地址（%1）收到带有该设备MAC地址的应答。"),
    (367, "Nothing was sent: a search heard another MAC (%1) at this address.",
          "未发送任何内容：搜索在此地址收到带有另一个MAC地址（%1）的应答。"),
    (368, "Nothing was sent: a search heard its device ID at more than one address (%1).",
          "未发送任何内容：搜索在多个地址（%1）收到带有该设备ID的应答。"),
]



# Every shipped language file: (file name, language, edition wording).
# Languages: "en", "zh_CN" (the columns of TEXTS) or a module of languages/.
FILES = [
    ("ENU.xml", "en", {}),
    ("CHS.xml", "zh_CN", {}),
    ("CHT.xml", "zh_TW", {}),
    ("GER.xml", "de", {}),
    ("GER_VELMORA.xml", "de", {}),
    ("RUS_GY.xml", "ru", {}),
    ("RUS_WQ.xml", "ru", {}),
    ("RUS_XU.xml", "ru", {}),
    ("RUS_YV.xml", "ru", {}),
    ("RUS_ZO.xml", "ru", {}),
    ("RUS_HU.xml", "ru", {}),
    ("RUS_NE.xml", "ru", {}),
    ("RUS_TORBEL.xml", "ru", {}),
    ("RUS_GILVET.xml", "ru", {}),
    ("RUS_KASTUN.xml", "ru", {}),
    ("KOR_U_LI.xml", "ko", {}),
    ("KR_7501.xml", "ko", {}),
    ("KOR_MORV.xml", "ko", {}),
    ("KOR_PERUNO.xml", "ko", {}),
    ("KOR_PERUNO_NB.xml", "ko", {}),
    ("JAPAN_MORV.xml", "ja", {}),
    ("TUR_MELQAR.xml", "tr", {}),
    ("PORT_TALBRISSO.xml", "pt", {}),
    ("PORT_BROK.xml", "pt", {}),
    ("FRENCH_PYT.xml", "fr", {}),
    ("ITALIAN_PYT.xml", "it", {}),
    ("ENU_WY.xml", "en", {}),
    ("ENU_TJ.xml", "en", {}),
    ("ENU_OX.xml", "en", {}),
    ("ENU_KF.xml", "en", {}),
    ("ENU_UJ.xml", "en", {}),
    ("ENU_QE.xml", "en", {}),
    ("ENU_BEK.xml", "en", {}),
    # Editions 20 and 42 give the search protocol list a fixed 105 px.
    ("ENU_MORV.xml", "en", {138: "ONVIF"}),
    ("ENU_PERUNO.xml", "en", {}),
    ("ENU_PERUNO_NB.xml", "en", {}),
    ("ENU_TALBRISSO.xml", "en", {}),
    ("ENU_GILVET.xml", "en", {}),
    ("ENU_FENLO.xml", "en", {}),
    ("ENU_oBRAN.xml", "en", {}),
]

NAMES = {
    "en": "English", "zh_CN": "Simplified Chinese", "zh_TW": "Traditional Chinese",
    "de": "German", "ru": "Russian", "ko": "Korean", "ja": "Japanese", "tr": "Turkish",
    "pt": "Portuguese", "fr": "French", "it": "Italian",
}


def placeholders(text):
    """The %1, %2, ... a text holds: the program fills them in."""
    return set(re.findall(r"%[1-9]", text))


def table_entries(node, tables):
    """(number, line, value) for each entry of a table as the source writes
    it, in the order Python takes them: a table given by a name is the one
    that name was last given (tables maps each name to its entries), and a
    table merged in with ** gives its entries where the ** stands. None for
    a table written otherwise (a call, an operator, a key that is no plain
    number), which this reading cannot follow."""
    if isinstance(node, ast.Name):
        return tables.get(node.id)
    if not isinstance(node, ast.Dict):
        return None
    entries = []
    for key, value in zip(node.keys, node.values):
        if key is None:
            merged = table_entries(value, tables)
            if merged is None:
                return None
            entries += merged
        elif isinstance(key, ast.Constant):
            entries.append((key.value, key.lineno, value))
        else:
            return None
    return entries


def named_tables(statements):
    """The entries of every table that the statements give a name to, as the
    name holds it after the last of them (None: not a table read here)."""
    tables = {}
    for node in statements:
        if isinstance(node, ast.Assign):
            targets, value = node.targets, node.value
        elif isinstance(node, ast.AnnAssign) and node.value is not None:
            targets, value = [node.target], node.value
        else:
            continue
        entries = table_entries(value, tables)
        for target in targets:
            if isinstance(target, ast.Name):
                tables[target.id] = entries
    return tables


def repeated_keys(entries):
    """(number, first line, later line) for each number that a table's
    entries name again: in the loaded table the later entry has silently
    replaced the earlier one. A table merged in with ** counts as written:
    a number that it holds and that the table names again (or that two
    merged tables hold) is a repeat too, so a file that words a number
    otherwise leaves it out of the table it merges in."""
    seen = {}
    repeated = []
    for number, line, _ in entries:
        if number in seen:
            repeated.append((number, seen[number], line))
        else:
            seen[number] = line
    return repeated


def parsed(path):
    with open(path, encoding="utf-8") as f:
        return ast.parse(f.read(), filename=path)


def repeated_numbers(path):
    """The text numbers that the TEXTS table of a language source names more
    than once, read from the source itself (a table written in place, given
    by a name or merged in with **); None when TEXTS is not written as such
    a table."""
    tables = named_tables(parsed(path).body)
    if "TEXTS" not in tables or tables["TEXTS"] is None:
        return None
    return repeated_keys(tables["TEXTS"])


def wording_faults():
    """What is wrong with the files' wording tables in FILES, read from this
    source as it writes them: a number named twice (file name, number, first
    line, later line) or a table this reading cannot follow or that the
    loaded FILES does not match (file name only)."""
    tree = parsed(os.path.abspath(__file__))
    repeated, unread = [], []
    for index, node in enumerate(tree.body):
        if not isinstance(node, ast.Assign) or not isinstance(node.value, ast.List):
            continue
        if not any(isinstance(target, ast.Name) and target.id == "FILES" for target in node.targets):
            continue
        tables = named_tables(tree.body[:index])
        if len(node.value.elts) != len(FILES):
            # Entries this reading cannot pair with the loaded ones.
            return [], [name for name, _, _ in FILES]
        for entry, (name, _, wording) in zip(node.value.elts, FILES):
            entries = None
            if (isinstance(entry, ast.Tuple) and len(entry.elts) >= 3 and isinstance(entry.elts[0], ast.Constant)
                    and entry.elts[0].value == name):
                entries = table_entries(entry.elts[2], tables)
            if entries is None or not written_as_loaded(entries, wording):
                unread.append(name)
                continue
            repeated += [(name,) + found for found in repeated_keys(entries)]
    return repeated, unread


def written_as_loaded(entries, wording):
    """The loaded table holds what its entries, read in order, give: the same
    numbers, and the last text written for each where it is a plain text (a
    table changed elsewhere in the source would differ)."""
    last = {}
    for number, _, value in entries:
        last[number] = value
    if set(last) != set(wording):
        return False
    for number, value in last.items():
        try:
            text = ast.literal_eval(value)
        except (ValueError, TypeError, SyntaxError):
            continue
        if text != wording[number]:
            return False
    return True


def language_texts(language):
    """The texts of a language, one per number from 0 to LAST."""
    if language in ("en", "zh_CN"):
        column = 1 if language == "en" else 2
        return [row[column] for row in TEXTS]
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "languages")
    source = os.path.join(folder, language + ".py")
    repeated = repeated_numbers(source)
    if repeated is None:
        sys.exit("%s: TEXTS is not written as a table (in place, given by a name or merged in with **)" % source)
    if repeated:
        sys.exit("%s: %s" % (source, "; ".join("text %s is named twice, on lines %d and %d" % entry
                                              for entry in repeated)))
    sys.path.insert(0, folder)
    module = importlib.import_module(language)
    reserved = {row[0] for row in TEXTS if row[1:] == UNKNOWN}
    wanted = {row[0] for row in TEXTS if row[1] and row[0] not in reserved}
    have = set(module.TEXTS)
    assert have == wanted, "%s: missing %s, extra %s" % (
        language, sorted(wanted - have), sorted(have - wanted))
    for number, english, _ in TEXTS:
        if number in have:
            assert placeholders(module.TEXTS[number]) == placeholders(english), (
                "%s: text %d must keep %s" % (language, number, " ".join(sorted(placeholders(english)))))
    texts = []
    for number, english, _ in TEXTS:
        if number in reserved:
            texts.append(module.UNKNOWN)
        else:
            texts.append(module.TEXTS[number] if english else "")
    return texts


def write(path, texts, language):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!-- %s texts of the Device Config Tool. A text\'s number is its position' % language,
             '     among the string elements (from 0); the id attribute only helps reading. -->',
             "<Language>"]
    for number, text in enumerate(texts):
        lines.append('    <string id="%d">%s</string>' % (number, escape(text)))
    lines.append("</Language>")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def write_config_list(source, path, names):
    """Lists every file in config.xml's language element, keeping the rest of
    the file (and the cursel value) as it is."""
    with open(source, encoding="utf-8") as f:
        config = f.read()
    listed = "".join('        <Language name="%s"/>\n' % name for name in names)
    config, found = re.subn(r'(<Languages cursel="[^"]*">\n).*?(    </Languages>)',
                            lambda m: m.group(1) + listed + m.group(2), config, flags=re.S)
    assert found == 1, "config.xml needs one <Languages cursel=...> element"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(config)


def main(argv):
    """Writes the files into dist/ of the source tree, or with --out DIR into
    DIR/Language/ and DIR/config.xml (the rest of that config.xml copied from
    dist/config.xml), which lets a test compare what is shipped with what the
    tables give."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", metavar="DIR",
                        help="write into DIR instead of dist/ (DIR/Language/, DIR/config.xml)")
    args = parser.parse_args(argv)
    numbers = [row[0] for row in TEXTS]
    assert numbers == list(range(LAST + 1)), "every number from 0 to %d exactly once" % LAST
    for number, english, chinese in TEXTS:
        assert placeholders(chinese) == placeholders(english), "zh_CN: text %d must keep its %%N" % number
    repeated, unread = wording_faults()
    if unread:
        sys.exit("%s: %s" % (os.path.abspath(__file__), "; ".join(
            "%s's wording is not written as one table (in place, given by a name or merged in with **) "
            "that the loaded FILES holds unchanged" % name
            for name in unread)))
    if repeated:
        sys.exit("%s: %s (a file's wording names each number once: a table merged in with ** gives every "
                 "number it holds, so a number the file words otherwise stays out of that table)" % (
                     os.path.abspath(__file__), "; ".join(
                         "%s's wording names text %s twice, on lines %d and %d" % entry for entry in repeated)))
    names = [row[0] for row in FILES]
    assert len(set(names)) == len(names), "a file is named twice"
    # cursel counts in this order: the first two keep their places.
    assert names[:2] == ["ENU.xml", "CHS.xml"]
    dist = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist")
    target = args.out if args.out else dist
    out = os.path.join(target, "Language")
    os.makedirs(out, exist_ok=True)
    cache = {}
    for name, language, wording in FILES:
        if language not in cache:
            cache[language] = language_texts(language)
        texts = list(cache[language])
        for number, text in wording.items():
            assert texts[number], "%s: text %d is not used" % (name, number)
            texts[number] = text
        write(os.path.join(out, name), texts, NAMES[language])
    write_config_list(os.path.join(dist, "config.xml"), os.path.join(target, "config.xml"), names)


if __name__ == "__main__":
    main(sys.argv[1:])
