/*
 * Makes up a telephone directory from a seed. A single DemoRandom passes through the whole run:
 * streets are drawn first, then subscribers, who take their street codes from that list; the
 * banners use no random numbers. Every draw advances the same generator, so the order of calls is
 * part of the result: adding, removing or moving one draw, or changing the length of a word list,
 * can change what a given seed yields from there on.
 */
#include "tools/torvik/demo_directory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string_view>

#include "tools/torvik/demo_banners.h"
#include "tools/torvik/demo_random.h"

namespace tools {
namespace {

using Words = std::span<const std::string_view>;

// Streets named after people take any kind of street; the adjectives are
// feminine and go with "УЛ." only, some of them numbered ("1-Я САДОВАЯ УЛ."),
// so that a partial name such as "САДОВ" lists several streets.
constexpr std::array<std::string_view, 64> kPersonNames = {
    "ГАГАРИНА",    "ПУШКИНА",     "ЛЕРМОНТОВА",   "ЧЕХОВА",      "ТОЛСТОГО",     "ГОГОЛЯ",
    "ЛОМОНОСОВА",  "МЕНДЕЛЕЕВА",  "ЧАЙКОВСКОГО",  "СУВОРОВА",    "КУТУЗОВА",     "НАХИМОВА",
    "ЖУКОВА",      "КОРОЛЁВА",    "ЦИОЛКОВСКОГО", "ПАВЛОВА",     "ПИРОГОВА",     "ГЛИНКИ",
    "РЕПИНА",      "ШИШКИНА",     "КРЫЛОВА",      "НЕКРАСОВА",   "ТУРГЕНЕВА",    "ДОСТОЕВСКОГО",
    "ГОРЬКОГО",    "МАЯКОВСКОГО", "ЕСЕНИНА",      "БЛОКА",       "ФРУНЗЕ",       "ЧАПАЕВА",
    "КИРОВА",      "КАЛИНИНА",    "ДЗЕРЖИНСКОГО", "ОСТРОВСКОГО", "МИЧУРИНА",     "ПОПОВА",
    "ВАВИЛОВА",    "КУРЧАТОВА",   "ТИМИРЯЗЕВА",   "ДОКУЧАЕВА",   "РАДИЩЕВА",     "ГРИБОЕДОВА",
    "ЖУКОВСКОГО",  "КОЛЬЦОВА",    "НИКИТИНА",     "БЕЛИНСКОГО",  "ГЕРЦЕНА",      "ОГАРЁВА",
    "ШЕВЧЕНКО",    "ЛЕВИТАНА",    "СУРИКОВА",     "ВАСНЕЦОВА",   "АЙВАЗОВСКОГО", "РАХМАНИНОВА",
    "МУСОРГСКОГО", "БОРОДИНА",    "ГЛАЗУНОВА",    "ДЕРЖАВИНА",   "КАРАМЗИНА",    "ФОНВИЗИНА",
    "УШАКОВА",     "МАКАРОВА",    "БЕРИНГА",      "ХАБАРОВА",
};
constexpr std::array<std::string_view, 8> kStreetKinds = {
    "УЛ.", "ПЕР.", "ПР-Т", "ПРОЕЗД", "БУЛЬВАР", "НАБ.", "ПЛ.", "ТУПИК",
};
constexpr std::array<std::string_view, 32> kStreetAdjectives = {
    "САДОВАЯ",         "ЛЕСНАЯ",     "ШКОЛЬНАЯ",    "ЗАВОДСКАЯ",    "НАБЕРЕЖНАЯ",    "ЦЕНТРАЛЬНАЯ",
    "СОВЕТСКАЯ",       "МОЛОДЁЖНАЯ", "ПОЛЕВАЯ",     "РЕЧНАЯ",       "ЗЕЛЁНАЯ",       "СТРОИТЕЛЬНАЯ",
    "ЖЕЛЕЗНОДОРОЖНАЯ", "ПОЧТОВАЯ",   "ОКТЯБРЬСКАЯ", "ПЕРВОМАЙСКАЯ", "ВОКЗАЛЬНАЯ",    "ЛУГОВАЯ",
    "СОСНОВАЯ",        "БЕРЁЗОВАЯ",  "РАБОЧАЯ",     "ПРОЛЕТАРСКАЯ", "КОМСОМОЛЬСКАЯ", "ПИОНЕРСКАЯ",
    "СПОРТИВНАЯ",      "ЮЖНАЯ",      "СЕВЕРНАЯ",    "ВОСТОЧНАЯ",    "ЗАПАДНАЯ",      "ПОРТОВАЯ",
    "МОРСКАЯ",         "КРАСНАЯ",
};
// The empty entry gives the street without a number. The others carry their own trailing space, so
// the names are joined without one.
constexpr std::array<std::string_view, 4> kStreetNumbers = {"", "1-Я ", "2-Я ", "3-Я "};

// PersonName forms the feminine by adding one letter, so a surname ending in -ский cannot join
// this list without a change there.
constexpr std::array<std::string_view, 60> kSurnames = {
    "Иванов",   "Петров",      "Сидоров",   "Смирнов",    "Кузнецов", "Попов",    "Васильев",
    "Соколов",  "Михайлов",    "Новиков",   "Фёдоров",    "Морозов",  "Волков",   "Алексеев",
    "Лебедев",  "Семёнов",     "Егоров",    "Павлов",     "Козлов",   "Степанов", "Николаев",
    "Орлов",    "Андреев",     "Макаров",   "Никитин",    "Захаров",  "Зайцев",   "Соловьёв",
    "Борисов",  "Яковлев",     "Григорьев", "Романов",    "Воробьёв", "Сергеев",  "Кузьмин",
    "Фролов",   "Александров", "Дмитриев",  "Королёв",    "Гусев",    "Киселёв",  "Ильин",
    "Максимов", "Поляков",     "Сорокин",   "Виноградов", "Ковалёв",  "Белов",    "Медведев",
    "Антонов",  "Тарасов",     "Жуков",     "Баранов",    "Филиппов", "Комаров",  "Давыдов",
    "Беляев",   "Герасимов",   "Богданов",  "Осипов",
};
constexpr std::array<std::string_view, 30> kMaleNames = {
    "Александр", "Сергей",   "Владимир", "Андрей", "Алексей",    "Дмитрий",  "Николай", "Михаил",
    "Иван",      "Евгений",  "Юрий",     "Виктор", "Игорь",      "Олег",     "Павел",   "Василий",
    "Анатолий",  "Геннадий", "Борис",    "Пётр",   "Константин", "Вячеслав", "Роман",   "Максим",
    "Артём",     "Денис",    "Григорий", "Леонид", "Валерий",    "Степан",
};
constexpr std::array<std::string_view, 30> kFemaleNames = {
    "Елена",  "Ольга",   "Татьяна", "Наталья", "Ирина",     "Светлана",  "Анна",     "Мария",
    "Галина", "Людмила", "Марина",  "Надежда", "Валентина", "Екатерина", "Юлия",     "Любовь",
    "Нина",   "Вера",    "Лариса",  "Тамара",  "Зинаида",   "Раиса",     "Антонина", "Евгения",
    "Дарья",  "Ксения",  "Алла",    "Лидия",   "Оксана",    "Виктория",
};
// A father's name as a son's and as a daughter's patronymic.
struct Patronymic {
  std::string_view male;
  std::string_view female;
};
// The outer braces belong to std::array and the inner ones to the array it wraps; with braced
// elements both are needed.
constexpr std::array<Patronymic, 20> kPatronymics = {{
    {"Александрович", "Александровна"},
    {"Сергеевич", "Сергеевна"},
    {"Владимирович", "Владимировна"},
    {"Андреевич", "Андреевна"},
    {"Алексеевич", "Алексеевна"},
    {"Дмитриевич", "Дмитриевна"},
    {"Николаевич", "Николаевна"},
    {"Михайлович", "Михайловна"},
    {"Иванович", "Ивановна"},
    {"Евгеньевич", "Евгеньевна"},
    {"Юрьевич", "Юрьевна"},
    {"Викторович", "Викторовна"},
    {"Игоревич", "Игоревна"},
    {"Олегович", "Олеговна"},
    {"Павлович", "Павловна"},
    {"Васильевич", "Васильевна"},
    {"Анатольевич", "Анатольевна"},
    {"Борисович", "Борисовна"},
    {"Петрович", "Петровна"},
    {"Григорьевич", "Григорьевна"},
}};

// Organisations: a kind with a number, or a kind with a quoted name.
constexpr std::array<std::string_view, 8> kNumberedKinds = {
    "Школа №",           "Детский сад №", "Поликлиника №", "Аптека №",
    "Отделение связи №", "Библиотека №",  "Больница №",    "Гимназия №",
};
constexpr std::array<std::string_view, 10> kNamedKinds = {
    "ООО",    "ЗАО",        "ОАО",          "Магазин",   "Кафе", "Парикмахерская",
    "Ателье", "Автосервис", "Торговый дом", "Агентство",
};
constexpr std::array<std::string_view, 20> kOrganisationNames = {
    "Ромашка",  "Стройсервис", "Волна",  "Рассвет", "Меридиан", "Уют",    "Север",
    "Прогресс", "Надежда",     "Гермес", "Русь",    "Искра",    "Альянс", "Заря",
    "Спектр",   "Берёзка",     "Колос",  "Фортуна", "Радуга",   "Маяк",
};

// Pads with zeros up to the width but never shortens: Digits(42, 5) is "00042", while a six-digit
// value would keep all six. The buffer has room for the 20 digits of the largest uint64_t and the
// terminating zero.
std::string Digits(uint64_t value, int width) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  return buffer;
}

template <typename T, size_t N>
Words AsWords(const std::array<T, N>& words) {
  // The span only borrows the words, so the array must outlive it; the lists passed here have
  // static storage. It also lets Pick take lists of different lengths as one type.
  return Words(words.data(), words.size());
}

// Builds every candidate name, picks some by shuffling and cutting, then sorts those and numbers
// them.
std::vector<DemoStreet> GenerateStreets(DemoRandom& random) {
  std::vector<std::string> names;
  for (std::string_view person : kPersonNames) {
    for (std::string_view kind : kStreetKinds) {
      names.push_back(std::string(person) + " " + std::string(kind));
    }
  }
  for (std::string_view adjective : kStreetAdjectives) {
    for (std::string_view number : kStreetNumbers) {
      names.push_back(std::string(number) + std::string(adjective) + " УЛ.");
    }
  }
  random.Shuffle(std::span(names));
  // The lists give 64 * 8 + 32 * 4 = 640 different names, so cutting the shuffled list picks
  // streets without repeats. kDemoStreetCount must not exceed 640, or resize would add empty
  // names.
  names.resize(kDemoStreetCount);
  // Sorting before the codes are given makes codes rise with the names. The order is that of UTF-8
  // bytes, not of the Russian alphabet: numbered streets come first, and Ё sorts ahead of А.
  std::sort(names.begin(), names.end());

  std::vector<DemoStreet> streets;
  uint64_t code = 10000;
  for (std::string& name : names) {
    // A step of at least 1 keeps the codes unique and rising. With steps of at most 20, even all
    // 640 names would end no higher than 22800, so a code stays at five digits, the size of KODUL
    // in the street table.
    code += 1 + random.Below(20);
    streets.push_back({Digits(code, 5), std::move(name)});
  }
  return streets;
}

// Surname and patronymic are drawn before the sex is decided, which then selects the given-name
// list and the matching half of the patronymic. "Иванов" with the Сергеевич pair becomes "Иванов
// Олег Сергеевич" or "Иванова Анна Сергеевна".
std::string PersonName(DemoRandom& random) {
  const std::string surname(random.Pick(AsWords(kSurnames)));
  const Patronymic& patronymic = random.Pick(std::span<const Patronymic>(kPatronymics));
  if (random.Chance(50)) {
    return surname + " " + std::string(random.Pick(AsWords(kMaleNames))) + " " +
           std::string(patronymic.male);
  }
  // Every surname of the list ends in -ов, -ев, -ёв or -ин: the feminine form
  // adds "а".
  return surname + "а " + std::string(random.Pick(AsWords(kFemaleNames))) + " " +
         std::string(patronymic.female);
}

std::string OrganisationName(DemoRandom& random) {
  if (random.Chance(40)) {
    // The kinds end in "№", so the number follows after a space, as in "Школа № 17"; it runs from
    // 1 to 150.
    return std::string(random.Pick(AsWords(kNumberedKinds))) + " " +
           std::to_string(1 + random.Below(150));
  }
  // The quotes are part of the name, as in Кафе "Маяк", so CsvWriter would enclose such a cell in
  // quotes and double these.
  return std::string(random.Pick(AsWords(kNamedKinds))) + " \"" +
         std::string(random.Pick(AsWords(kOrganisationNames))) + "\"";
}

// Houses are mostly low numbers; a few have a korpus, a number or a letter.
void PlaceOnStreet(DemoRandom& random, const std::vector<DemoStreet>& streets,
                   DemoSubscriber& subscriber) {
  // There must be at least one street to choose from. Only its code is copied, and that code is
  // the subscriber's one link to the street table.
  subscriber.street_code = streets[random.Below(streets.size())].code;
  // The limit is drawn first, then the house. The wider range includes 1 to 40 as well, so with 70
  // as a percentage about 76 houses in 100 fall there: 70, plus a fifth of the other 30.
  subscriber.house = std::to_string(1 + random.Below(random.Chance(70) ? 40 : 200));
  static constexpr std::array<std::string_view, 6> kKorpuses = {"1", "2", "3", "4", "А", "Б"};
  // Otherwise korpus stays empty, and RunDemo passes it on as a null cell.
  if (random.Chance(20)) subscriber.korpus = random.Pick(AsWords(kKorpuses));
}

std::vector<DemoSubscriber> GenerateSubscribers(DemoRandom& random,
                                                const std::vector<DemoStreet>& streets,
                                                size_t count) {
  // Seven digits, never starting with 0; the range holds far more numbers
  // than any directory asks for.
  constexpr uint64_t kFirstNumber = 1'000'000;
  // The highest number is 1,000,000 + 8,999,999 = 9,999,999, still seven digits.
  constexpr uint64_t kNumberRange = 9'000'000;
  // Without this cap the loop could not end for a larger count: once every number was taken, each
  // new draw would be a repeat.
  count = std::min<size_t>(count, kNumberRange);
  std::set<uint64_t> numbers_used;
  std::vector<DemoSubscriber> subscribers;
  subscribers.reserve(count);
  while (subscribers.size() < count) {
    const uint64_t number = kFirstNumber + random.Below(kNumberRange);
    // A repeated number is dropped before a name or an address is drawn for it, and the loop tries
    // again. Repeats grow more frequent as the count nears the range.
    if (!numbers_used.insert(number).second) continue;
    DemoSubscriber subscriber;
    subscriber.number = Digits(number, 7);
    subscriber.name = random.Chance(85) ? PersonName(random) : OrganisationName(random);
    PlaceOnStreet(random, streets, subscriber);
    subscribers.push_back(std::move(subscriber));
  }
  return subscribers;
}

}  // namespace

DemoDirectory GenerateDemoDirectory(uint64_t seed, size_t subscriber_count) {
  DemoRandom random(seed);
  DemoDirectory directory;
  directory.streets = GenerateStreets(random);
  // The streets must already be filled in. The count decides only where the loop stops, so with
  // one seed a smaller directory holds the same streets and the first subscribers of a larger one.
  directory.subscribers = GenerateSubscribers(random, directory.streets, subscriber_count);
  directory.banners = GenerateDemoBanners();
  return directory;
}

}  // namespace tools
