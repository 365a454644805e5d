// The browser page's texts in Portuguese (Portugal), the reference locale: every other locale
// has exactly these keys. Texts may hold {name} placeholders.
export default {
  'browser.tabs': 'Separadores',
  'browser.newTab': 'Novo separador',
  'browser.newPrivateTab': 'Novo separador privado',
  'browser.private': 'Privado',
  'browser.loading': 'A carregar',
  'browser.audio': 'Som',
  'browser.crashed': 'Falhou',
  'browser.closeTab': 'Fechar {title}',
  'browser.back': 'Recuar',
  'browser.forward': 'Avançar',
  'browser.reload': 'Recarregar',
  'browser.stop': 'Parar',
  'browser.address': 'Endereço ou pesquisa',
  'browser.addressHint': 'Escreva um endereço ou o que procura',
  'browser.go': 'Ir',
  'browser.dismiss': 'Fechar aviso',
  'browser.noTabs': 'Não há separadores abertos. Escreva um endereço ou abra um novo separador.',
  'browser.unsupported': 'O navegador precisa da janela do Zelvo para mostrar páginas.',
};
