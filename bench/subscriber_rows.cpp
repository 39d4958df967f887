/*
 * Builds the benchmark's test data: a repeatable list of telephone subscribers and the street
 * table derived from it. GenerateSubscribers seeds one generator and hands it by reference to the
 * helpers that draw, so the result depends on the exact number and order of draws; adding,
 * dropping or moving one shifts what follows. It draws the pool of street codes first, then the
 * rows, field by field. The word lists are UTF-8 and are converted to windows-1251 as a row is
 * filled. StreetsOf draws nothing and works from the finished rows alone.
 */
#include "bench/subscriber_rows.h"

#include <array>
#include <set>
#include <stdexcept>
#include <string_view>

#include "bench/text_1251.h"

namespace tools {
namespace {

// City numbers: seven digits, not starting with 0 or 1.
constexpr uint32_t kFirstNumber = 2'000'000;
// Counted from kFirstNumber this covers 2000000 to 9999999, so a number always has seven digits.
constexpr uint32_t kNumberCount = 8'000'000;
constexpr size_t kStreetCount = 1500;

// Surnames in their masculine and feminine forms.
constexpr std::array<std::pair<std::string_view, std::string_view>, 60> kSurnames{{
    {"Иванов", "Иванова"},     {"Смирнов", "Смирнова"},   {"Кузнецов", "Кузнецова"},
    {"Попов", "Попова"},       {"Васильев", "Васильева"}, {"Петров", "Петрова"},
    {"Соколов", "Соколова"},   {"Михайлов", "Михайлова"}, {"Новиков", "Новикова"},
    {"Федоров", "Федорова"},   {"Морозов", "Морозова"},   {"Волков", "Волкова"},
    {"Алексеев", "Алексеева"}, {"Лебедев", "Лебедева"},   {"Семенов", "Семенова"},
    {"Егоров", "Егорова"},     {"Павлов", "Павлова"},     {"Козлов", "Козлова"},
    {"Степанов", "Степанова"}, {"Николаев", "Николаева"}, {"Орлов", "Орлова"},
    {"Андреев", "Андреева"},   {"Макаров", "Макарова"},   {"Никитин", "Никитина"},
    {"Захаров", "Захарова"},   {"Зайцев", "Зайцева"},     {"Соловьев", "Соловьева"},
    {"Борисов", "Борисова"},   {"Яковлев", "Яковлева"},   {"Григорьев", "Григорьева"},
    {"Романов", "Романова"},   {"Воробьев", "Воробьева"}, {"Сергеев", "Сергеева"},
    {"Кузьмин", "Кузьмина"},   {"Фролов", "Фролова"},     {"Александров", "Александрова"},
    {"Дмитриев", "Дмитриева"}, {"Королев", "Королева"},   {"Гусев", "Гусева"},
    {"Киселев", "Киселева"},   {"Ильин", "Ильина"},       {"Максимов", "Максимова"},
    {"Поляков", "Полякова"},   {"Сорокин", "Сорокина"},   {"Виноградов", "Виноградова"},
    {"Ковалев", "Ковалева"},   {"Белов", "Белова"},       {"Медведев", "Медведева"},
    {"Антонов", "Антонова"},   {"Тарасов", "Тарасова"},   {"Жуков", "Жукова"},
    {"Баранов", "Баранова"},   {"Филиппов", "Филиппова"}, {"Комаров", "Комарова"},
    {"Давыдов", "Давыдова"},   {"Беляев", "Беляева"},     {"Герасимов", "Герасимова"},
    {"Богданов", "Богданова"}, {"Осипов", "Осипова"},     {"Сидоров", "Сидорова"},
}};
constexpr std::array<std::string_view, 24> kMaleNames{
    "Александр", "Алексей", "Анатолий", "Андрей", "Борис",  "Василий",    "Виктор", "Владимир",
    "Геннадий",  "Дмитрий", "Евгений",  "Иван",   "Игорь",  "Константин", "Михаил", "Николай",
    "Олег",      "Павел",   "Петр",     "Роман",  "Сергей", "Юрий",       "Яков",   "Григорий"};
constexpr std::array<std::string_view, 24> kFemaleNames{
    "Анна",   "Валентина", "Галина",   "Екатерина", "Елена",  "Зинаида", "Инна",    "Ирина",
    "Лариса", "Любовь",    "Людмила",  "Марина",    "Мария",  "Надежда", "Наталья", "Нина",
    "Ольга",  "Раиса",     "Светлана", "Татьяна",   "Тамара", "Юлия",    "Вера",    "Софья"};
// Patronymics in their masculine and feminine forms.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kPatronymics{{
    {"Александрович", "Александровна"},
    {"Алексеевич", "Алексеевна"},
    {"Андреевич", "Андреевна"},
    {"Борисович", "Борисовна"},
    {"Васильевич", "Васильевна"},
    {"Викторович", "Викторовна"},
    {"Владимирович", "Владимировна"},
    {"Дмитриевич", "Дмитриевна"},
    {"Иванович", "Ивановна"},
    {"Михайлович", "Михайловна"},
    {"Николаевич", "Николаевна"},
    {"Павлович", "Павловна"},
    {"Петрович", "Петровна"},
    {"Сергеевич", "Сергеевна"},
    {"Юрьевич", "Юрьевна"},
    {"Яковлевич", "Яковлевна"},
}};
constexpr std::array<std::string_view, 12> kOrganisationKinds{
    "Аптека",      "Магазин", "Ателье",    "Парикмахерская", "Библиотека", "Поликлиника",
    "Детский сад", "Почта",   "Сберкасса", "Столовая",       "Гастроном",  "Мастерская"};
constexpr std::array<std::string_view, 12> kOrganisationNames{
    "Радуга", "Весна",   "Заря",   "Ромашка", "Колос", "Уют",
    "Улыбка", "Рассвет", "Дружба", "Восход",  "Север", "Океан"};
constexpr std::array<std::string_view, 6> kKorpusLetters{"1", "2", "3", "4", "А", "Б"};

template <typename Pool>
std::string_view Pick(const Pool& pool, BenchRandom& random) {
  // The pool must not be empty, since Below takes a remainder by its size.
  return pool[random.Below(pool.size())];
}

std::string PersonName(BenchRandom& random) {
  // One flag picks the surname, given name and patronymic, so that the three forms agree in
  // gender.
  const bool female = random.Below(2) == 1;
  const auto& surname = kSurnames[random.Below(kSurnames.size())];
  const auto& patronymic = kPatronymics[random.Below(kPatronymics.size())];
  std::string name(female ? surname.second : surname.first);
  name += ' ';
  // Only the chosen branch runs, so either way the given name costs one draw.
  name += female ? Pick(kFemaleNames, random) : Pick(kMaleNames, random);
  name += ' ';
  name += female ? patronymic.second : patronymic.first;
  return name;
}

std::string OrganisationName(BenchRandom& random) {
  std::string name(Pick(kOrganisationKinds, random));
  name += ' ';
  name += Pick(kOrganisationNames, random);
  return name;
}

// Distinct five-digit street codes.
std::vector<std::string> StreetCodes(BenchRandom& random) {
  std::vector<bool> taken(90'000);
  std::vector<std::string> codes;
  while (codes.size() < kStreetCount) {
    // An offset from 10000: a draw of 0 gives code 10000, and 89999 gives 99999. A repeat is drawn
    // again, which is rare with 1500 codes out of 90,000.
    const uint64_t code = random.Below(taken.size());
    if (taken[code]) continue;
    taken[code] = true;
    codes.push_back(std::to_string(10'000 + code));
  }
  return codes;
}

}  // namespace

std::vector<Subscriber> GenerateSubscribers(uint64_t seed, size_t count) {
  // Numbers are redrawn until a free one turns up. With at most half of them taken, that needs no
  // more than two draws per row on average; close to the full 8,000,000 the loop would slow to a
  // crawl.
  if (count > kNumberCount / 2)
    throw std::invalid_argument("too many rows for seven-digit numbers");
  BenchRandom random(seed);
  // Takes its draws before the first row and regardless of count, which keeps a short list equal
  // to the start of a longer one.
  const std::vector<std::string> streets = StreetCodes(random);
  std::vector<bool> number_taken(kNumberCount);
  std::vector<Subscriber> rows;
  rows.reserve(count);
  while (rows.size() < count) {
    const uint64_t number = random.Below(kNumberCount);
    if (number_taken[number]) continue;
    number_taken[number] = true;
    Subscriber row;
    row.numtel = std::to_string(kFirstNumber + number);
    // About one row in eight is an organisation. The two kinds use different numbers of draws,
    // which is harmless because rows are made strictly in sequence.
    row.name = ToWindows1251(random.Below(8) == 0 ? OrganisationName(random) : PersonName(random));
    // Streets are drawn with repeats, so a short list may leave some codes unused.
    row.kodul = streets[random.Below(streets.size())];
    row.dom = std::to_string(random.Between(1, 150));
    if (random.Below(5) == 0) row.korp = ToWindows1251(Pick(kKorpusLetters, random));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Street> StreetsOf(std::span<const Subscriber> rows) {
  std::set<std::string> codes;
  // The set drops repeats and sorts; as the generated codes all have five digits, their text order
  // is also their numeric order.
  for (const Subscriber& row : rows) codes.insert(row.kodul);
  static constexpr const char* kKinds[] = {"УЛ.", "ПЕР.", "ПР-Т", "ПЛ."};
  std::vector<Street> streets;
  size_t number = 0;
  for (const std::string& code : codes) {
    // Skipped codes are counted too, so exactly the 100th, 200th and so on are left out.
    if (++number % 100 == 0) continue;
    // The first code has number 1 and so takes the second kind: if it is 10000, the name is "ПЕР.
    // УЛИЦА 10000".
    streets.push_back({code, ToWindows1251(std::string(kKinds[number % 4]) + " УЛИЦА " + code)});
  }
  return streets;
}

}  // namespace tools
