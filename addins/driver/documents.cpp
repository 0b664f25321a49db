/*
 * Builds the two XML documents as single-line strings by concatenation, each starting with
 * kXmlDeclaration. Parameter produces one Parameter element. Only its value passes through
 * EcraningString; names, captions and types are fixed literals inserted as they are.
 */
#include "addins/driver/documents.h"

#include "addins/driver/xml_text.h"

namespace driver {
namespace {

// The leading blanks belong to the element text, and the tests compare the exact document, blanks
// included.
std::string Parameter(std::string_view name, std::string_view caption, std::string_view type,
                      std::string_view value) {
  return "            <Parameter Name=\"" + std::string(name) + "\" Caption=\"" +
         std::string(caption) + "\" TypeValue=\"" + std::string(type) + "\" DefaultValue=\"" +
         EcraningString(value) + "\"/>";
}

}  // namespace

std::string SettingsDocument(std::string_view serial_number, std::string_view password,
                             std::string_view pin_code, std::string_view log_path) {
  // Page and Group markup is appended with its indentation blanks but without line breaks, which
  // keeps the whole document on one line.
  return std::string(kXmlDeclaration) + "<Settings>" +
         "    <Page Caption=\"Параметры подключения\">" +
         "        <Group Caption=\"Параметры оператора\">" +
         Parameter("SerialNumber", "Заводской номер", "String", serial_number) +
         Parameter("Password", "Пароль", "String", password) +
         Parameter("PinCode", "Пин-код", "String", pin_code) +
         "        </Group>" +
         "    </Page>" +
         "    <Page Caption=\"Дополнительно\">" +
         "        <Group Caption=\"Параметры подключения\">" +
         Parameter("IP", "IP адрес ККМ", "String", "127.0.0.1") +
         Parameter("Port", "Порт", "String", "8900") +
         "        </Group>" +
         "        <Group Caption=\"Журнал операций\">" +
         Parameter("LogIsEnabled", "Вести логирование", "Boolean", "false") +
         Parameter("LogPath", "Путь к файлу", "String", log_path) +
         "        </Group>" +
         "    </Page>" +
         "</Settings>";
}

// Every part of this document is a fixed literal, so nothing passes through EcraningString.
std::string ActionsDocument() {
  return std::string(kXmlDeclaration) + "<Actions>" +
         "     <Action Name=\"PrintXReport\" Caption=\"Снять X-Отчет\"/>" +
         "     <Action Name=\"PrintZReport\" Caption=\"Снять Z-Отчет\"/>" +
         "     <Action Name=\"OpenECRSettings\" Caption=\"Открыть настройки ККМ\"/>" +
         "</Actions>";
}

}  // namespace driver
